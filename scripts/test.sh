#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under Wine on a virtual
# display in a throwaway prefix. Extra arguments go to ctest (for example -R lock_tests).
# MURETA_BUILD names another build folder (default build/). Before the tests, scripts/check-build.sh
# builds the program a second time with clang and runs the static analysis; either failing fails this
# (MURETA_CHECK_BUILD=0 leaves it out, for quick runs of a few tests).
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
# Each step that fails says so in a line of its own, with its exit status.
step() {
  local name=$1 rc=0
  shift
  "$@" || rc=$?
  [ "$rc" = 0 ] || { echo "test.sh: the step '$name' failed (exit $rc)" >&2; exit "$rc"; }
}
step "install the packages (scripts/install-deps.sh)" scripts/install-deps.sh
step "build (scripts/build.sh)" scripts/build.sh
[ "${MURETA_CHECK_BUILD:-1}" = 0 ] || step "clang build and static analysis (scripts/check-build.sh)" scripts/check-build.sh
export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. scripts/wine-session.sh
step "start the Wine session" wine_session_start
trap wine_session_stop EXIT
cd "${MURETA_BUILD:-build}"
step "the tests (ctest)" ctest --output-on-failure -j "$(nproc)" "$@"
