#!/usr/bin/env bash
# Makes the Debian package with tools/package.sh on a fresh Debian bookworm machine from this checkout's
# committed HEAD, then installs it with apt-get on another fresh one, where nothing of the build is, and runs
# it there: --version, a --render to PNG, the modules with every library they load, man veldrix and the bash
# completion.
# The machines are chroots that ../shared/tools/fresh-machine.sh (FRESH_MACHINE, where shared/ lies
# elsewhere) makes from the machine's Debian mirror, so this needs root. Exit code 77, a skip to CTest, where
# it cannot run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fresh=${FRESH_MACHINE:-$top/../shared/tools/fresh-machine.sh}
skip() { echo "check-package: skipped: $*" >&2; exit 77; }
[ -x "$fresh" ] || skip "no $fresh to make a fresh Debian machine with"
[ "$(id -u)" -eq 0 ] || skip "a fresh machine is a chroot, which needs root"
command -v chroot >/dev/null || skip "no chroot"
# A fresh machine is made from the Debian mirror this machine's apt names (a fresh machine's own test run,
# inside a chroot, has none named that way).
[ -r /etc/apt/sources.list.d/debian.sources ] || [ -s /tmp/vx-fresh/bookworm-minbase.tar ] ||
  skip "no Debian mirror named in /etc/apt/sources.list.d/debian.sources to make a fresh machine from"
# The fresh machines are made in one place, /tmp/vx-fresh, so two checks at once take turns.
exec 9>/tmp/vx-fresh.lock
flock 9

cd "$top"
# Where the fresh machine stays, its command over, until the next one is made.
fresh_root=/tmp/vx-fresh/root
carry=$(mktemp -d)
trap 'rm -rf "$carry"' EXIT

echo "check-package: making the package on a fresh machine" >&2
"$fresh" "cd /srv/vx/main && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} tools/package.sh"
debs=("$fresh_root"/srv/vx/main/build/release/veldrix_*.deb)
[ -f "${debs[0]}" ] || { echo "check-package: no package was made" >&2; exit 1; }

# The second machine gets the package the only way the script lays files on it, in a repository of its own.
cp "${debs[0]}" "$carry/"
git -C "$carry" init -q
git -C "$carry" add .
git -C "$carry" -c user.name=check-package -c user.email=check-package@localhost commit -qm package

echo "check-package: installing $(basename "${debs[0]}") on another fresh machine" >&2
cd "$carry"
"$fresh" '
set -eu
cd /srv/vx/main
apt-get update -q >/dev/null
# man-db, which every Debian but the smallest has, for man veldrix.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./veldrix_*.deb man-db >/dev/null
set -x
veldrix --version
printf "\033[1;33mveldrix\033[0m\r\n" >/tmp/hello.ans
veldrix --render /tmp/hello.ans --output /tmp/hello.png
# The PNG signature, then its header: 80 characters of 9 pixels by one row of 16.
[ "$(od -An -tx1 -N8 /tmp/hello.png | tr -d " ")" = 89504e470d0a1a0a ]
[ "$(od -An -tx1 -j16 -N8 /tmp/hello.png | tr -d " ")" = 000002d000000010 ]
# The modules the program loads when a run needs them, and the libraries they link, which the package brought.
for module in archive zip; do
  [ -r /usr/lib/veldrix/veldrix-$module.so ]
  if ldd /usr/lib/veldrix/veldrix-$module.so | grep "not found"; then exit 1; fi
done
man veldrix | grep "veldrix - browse"
bash --norc -c "source /usr/share/bash-completion/completions/veldrix && complete -p veldrix"
'
echo "check-package: the package installs and runs on a fresh Debian machine" >&2
