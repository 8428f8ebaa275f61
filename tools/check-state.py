#!/usr/bin/env python3
"""Lists the mutable state the program keeps at file scope or in function-local statics, and fails when there is
any the allowlist does not name.

The running program's state belongs in objects that their owners hold and hand down. This reads the objects of
every library and executable built from src/ with nm, and takes each data object placed in a writable section
(.bss, .data, .tbss, .tdata; not .data.rel.ro, where the linker keeps constants that hold addresses). A const
object with a dynamic initialiser (a `static const std::string`, a table built by a lambda) is written once at
start and lands in .bss all the same, so it is named in the allowlist with its reason, as are the machine's one
installed instance and what signal handlers must reach, which is process-wide by nature.

    tools/check-state.py BUILD_DIR [ALLOWLIST]

The allowlist (tools/check-state.allow unless given) holds one entry a line, a shell-style pattern of the
demangled name, then "#" and why it may stay. It fails too on an entry that matches nothing, so it stays short.
"""
import fnmatch
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Symbols the compiler makes for itself, never the program's state.
COMPILER_MADE = ("guard variable for ", "vtable for ", "construction vtable for ", "VTT for ", "typeinfo for ",
                 "typeinfo name for ", "DW.ref.")


def writable(section):
    if section.startswith((".bss", ".tbss", ".tdata")):
        return True
    return (section == ".data" or section.startswith(".data.")) and not section.startswith(".data.rel.ro")


def built_objects(build_dir):
    """The static libraries built from src/, and the objects of the executables linked there."""
    src = build_dir / "src"
    libraries = sorted(src.rglob("*.a"))
    executables = sorted((src / "CMakeFiles").glob("*.dir/*.o"))
    return libraries + executables


def mutable_objects(path):
    listing = subprocess.run(["nm", "-C", "--defined-only", "--format=sysv", str(path)], check=True,
                             capture_output=True, text=True).stdout
    found = set()
    for line in listing.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 7 or fields[3] not in ("OBJECT", "TLS"):
            continue
        name, section = fields[0], fields[6]
        if writable(section) and not name.startswith(COMPILER_MADE):
            found.add(name)
    return found


def read_allowlist(path):
    entries = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        pattern, hash_mark, reason = line.partition("#")
        if not hash_mark or not reason.strip():
            sys.exit(f"{path}:{number}: an entry needs its reason after '#'")
        entries.append((pattern.strip(), number))
    return entries


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: tools/check-state.py BUILD_DIR [ALLOWLIST]")
    build_dir = Path(sys.argv[1]).resolve()
    allowlist = Path(sys.argv[2]) if len(sys.argv) == 3 else ROOT / "tools" / "check-state.allow"
    objects = built_objects(build_dir)
    if not objects:
        sys.exit(f"check-state: nothing built under {build_dir / 'src'}")
    found = {}
    for path in objects:
        for name in mutable_objects(path):
            found.setdefault(name, path.relative_to(build_dir))
    entries = read_allowlist(allowlist)
    used = set()
    unnamed = []
    for name in sorted(found):
        matching = [number for pattern, number in entries if fnmatch.fnmatchcase(name, pattern)]
        used.update(matching)
        if not matching:
            unnamed.append(name)
    stale = [(pattern, number) for pattern, number in entries if number not in used]
    for name in unnamed:
        print(f"mutable state: {name}  ({found[name]})")
    for pattern, number in stale:
        print(f"{allowlist}:{number}: matches nothing: {pattern}")
    if unnamed or stale:
        print(f"check-state: {len(unnamed)} unlisted, {len(stale)} stale allowlist entries")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
