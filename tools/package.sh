#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds the release preset and makes its Debian package,
# build/release/veldrix_VERSION_ARCH.deb. CMAKE_BUILD_PARALLEL_LEVEL caps the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --build
cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/veldrix_*.deb
(cd build/release && cpack -G DEB)
