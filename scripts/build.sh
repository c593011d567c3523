#!/usr/bin/env bash
# Configures and builds into build/ (or $MURETA_BUILD): Mureta.exe at build/Mureta.exe, the tests
# in build/tests/. Arguments name targets to build (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MURETA_BUILD:-build}
cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMURETA_TESTS=ON >/dev/null
if [ $# -gt 0 ]; then
  for target in "$@"; do cmake --build "$build" --target "$target"; done
else
  cmake --build "$build"
fi
