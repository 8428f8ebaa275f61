#!/usr/bin/env python3
"""Runs each unit-test binary of a built preset whole, its cases shuffled, once for each of three seeds.

CTest runs every case in a process of its own, which hides a case that leans on what the cases before it left
behind. The seeds are random unless given and are printed first, and a failure names the command that replays
it. The end-to-end binaries are left out: each of their cases starts veldrix in a process of its own.

    tools/shuffle-tests.py PRESET [SEED SEED SEED]
"""
import concurrent.futures
import json
import os
import random
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def preset_environment(preset):
    """The environment the preset's CTest runs its tests in, its inherited presets' first."""
    presets = {p["name"]: p for p in json.loads((ROOT / "CMakePresets.json").read_text())["testPresets"]}
    environment = {}

    def merge(name):
        parents = presets[name].get("inherits", [])
        for parent in [parents] if isinstance(parents, str) else parents:
            merge(parent)
        environment.update(presets[name].get("environment", {}))

    merge(preset)
    return environment


def unit_test_binaries(preset):
    """Each GoogleTest binary CTest knows of outside tests/e2e, with the working directory and environment of its
    cases; the fuzz targets' corpus replays are no GoogleTest binaries."""
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"], cwd=ROOT, check=True,
                             capture_output=True, text=True).stdout
    binaries = {}
    for test in json.loads(listing)["tests"]:
        binary = test["command"][0]
        gtest = any(a.startswith("--gtest_filter=") for a in test["command"][1:])
        if not gtest or "/tests/e2e/" in binary or binary in binaries:
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        binaries[binary] = (properties.get("WORKING_DIRECTORY", str(ROOT)),
                            dict(v.split("=", 1) for v in properties.get("ENVIRONMENT", [])))
    return binaries


def failure_report(output):
    """The output of each failed case, or the end of it all when the binary died before its summary."""
    lines = output.splitlines()
    report, case = [], []
    for line in lines:
        if line.startswith("[ RUN      ]"):
            case = []
        case.append(line)
        if line.startswith("[  FAILED  ]") and line.endswith(")"):
            report += case
    return "\n".join(report or lines[-40:])


def main():
    if len(sys.argv) not in (2, 5):
        sys.exit("usage: " + __doc__.strip().splitlines()[-1].strip())
    preset = sys.argv[1]
    seeds = [int(s) for s in sys.argv[2:]] or random.sample(range(1, 100000), 3)
    print(f"shuffle seeds: {' '.join(map(str, seeds))}", flush=True)
    environment = {**os.environ, **preset_environment(preset)}
    binaries = unit_test_binaries(preset)
    if not binaries:
        sys.exit(f"shuffle-tests: no unit-test binaries in the {preset} preset")

    def run(binary, seed):
        directory, own = binaries[binary]
        command = [binary, "--gtest_shuffle", f"--gtest_random_seed={seed}"]
        done = subprocess.run(command, cwd=directory, env={**environment, **own}, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
        replay = f"cd {shlex.quote(directory)} && {shlex.join([f'{k}={v}' for k, v in own.items()] + command)}"
        return replay, done

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        for replay, done in pool.map(lambda job: run(*job), [(b, s) for b in binaries for s in seeds]):
            if done.returncode == 0:
                continue
            failed += 1
            print(f"shuffle-tests: FAILED (exit code {done.returncode}): {replay}", file=sys.stderr)
            print(failure_report(done.stdout + done.stderr), file=sys.stderr)
    print(f"shuffle-tests: {len(binaries)} binaries, {len(binaries) * len(seeds) - failed} of "
          f"{len(binaries) * len(seeds)} shuffled runs passed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
