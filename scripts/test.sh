#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under Wine on a virtual
# display in a throwaway prefix. Extra arguments go to ctest (for example -R lock_tests).
# MURETA_BUILD names another build folder (default build/). Before the tests, scripts/check-build.sh
# builds the program a second time with clang and runs the static analysis; either failing fails this
# (MURETA_CHECK_BUILD=0 leaves it out, for quick runs of a few tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
[ "${MURETA_CHECK_BUILD:-1}" = 0 ] || scripts/check-build.sh
export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. scripts/wine-session.sh
wine_session_start
trap wine_session_stop EXIT
cd "${MURETA_BUILD:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
