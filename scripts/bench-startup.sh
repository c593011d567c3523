#!/usr/bin/env bash
# How long the real program takes to show an answering main window, and its working set then,
# beside a reference program of the project's own (tests/bench/startref.cpp: the same manifest, a
# tab control and a drop-down filled from EnumWindows), and with the update check on while its
# update host accepts and never answers beside the check off, in one run: the figures and their
# ratios. Runs in the update test's own namespace (tests/update/namespace-run.sh; root, or sudo),
# where the build's update host is a local test server.
#   scripts/bench-startup.sh [ROUNDS]   (default 20 starts of each kind)
# MURETA_BUILD names the build folder (default build-bench).
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
rounds=${1:-20}
export MURETA_BUILD=${MURETA_BUILD:-build-bench}
# shellcheck source=scripts/quiet-build.sh
. scripts/quiet-build.sh
quiet_build startbench
build=$(cd "$MURETA_BUILD" && pwd)
host=$(sed -n 's/^MURETA_UPDATE_HOST:STRING=//p' "$build/CMakeCache.txt")
tests/update/namespace-run.sh "$host" "$build/tests/startbench.exe" "$rounds"
