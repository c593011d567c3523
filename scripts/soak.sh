#!/usr/bin/env bash
# Lock start/stop cycles through the real program under Wine on a virtual display, in a throwaway
# prefix: every way a lock ends, every mix of the options, each target checked after each cycle.
# Prints the cycle count, the time and the program's counts after the warm-up and at the end.
#   scripts/soak.sh [CYCLES]    (default 500)
# MURETA_BUILD names the build folder (default build/). Exits non-zero when a cycle fails or a
# count grew.
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
cycles=${1:-500}
case "$cycles" in
  '' | *[!0-9]* | 0) echo "usage: $0 [CYCLES]" >&2; exit 2 ;;
esac
# shellcheck source=scripts/quiet-build.sh
. scripts/quiet-build.sh
quiet_build soak_tests
build=$(cd "${MURETA_BUILD:-build}" && pwd)

export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. scripts/wine-session.sh
wine_session_start
trap wine_session_stop EXIT
cd "$build/tests"
MURETA_SOAK_CYCLES=$cycles wine ./soak_tests.exe --gtest_filter='Soak.LockCycles*'
