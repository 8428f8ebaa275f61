#!/usr/bin/env bash
# Installs the Debian packages veldrix builds and tests with, when any is missing. Idempotent.
#   tools/install-deps.sh [--build]   # --build: only what the release build and its package need
set -euo pipefail
build=(g++ cmake ninja-build pkg-config
  libncurses-dev  # terminfo: the terminal's colour count
  zlib1g-dev  # the gzip-packed console fonts
  libpng-dev libdeflate-dev  # picture output as PNG: libdeflate packs its image data on several cores; libpng reads it back in the tests
  libzip-dev libarchive-dev  # ZIP packs written; archives browsed
  libsdl2-dev libx11-dev  # the window display (Xlib for the end of its X server)
  dpkg-dev file)  # the package: dpkg-shlibdeps names its libraries' packages, finding the binaries with file
packages=("${build[@]}" python3 libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
  clang libclang-rt-14-dev llvm-14  # the fuzz targets: libFuzzer and the sanitizers' runtimes, symbolised reports
  clang-format-14  # the layout check of tools/check-structure.sh
  ncurses-base console-data  # terminfo's entries; the fonts, read at run time
  ansilove  # the peer renderer that the PNG comparison test and benchmark run beside veldrix
  unzip zip  # packs read back; the benchmarks' peers
  fusefat dosfstools  # the packaging tests onto a FAT image
  kitty libfontconfig1 xvfb xdotool fonts-dejavu-core libgl1-mesa-dri  # the kitty keyboard protocol end to end
  x11-apps util-linux  # xwd: screenshots of kitty showing the pixels; unshare: a /dev/shm kitty cannot see
  xterm mlterm  # real terminals that draw sixel images, end to end and in the benchmark
  libsixel-dev  # the sixel encoder's peer in the benchmark
  tmux  # the graphics question not left as a tmux pane's title
  man-db groff-base)  # the manual page rendered and checked
case "${1:-}" in
  --build) packages=("${build[@]}") ;;
  "") ;;
  *) echo "usage: tools/install-deps.sh [--build]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "veldrix: installing ${missing[*]}" >&2
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
