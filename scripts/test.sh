#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under Wine on a virtual
# display in a throwaway prefix. Extra arguments go to ctest (for example -R lock_tests).
# MURETA_BUILD names another build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. scripts/wine-session.sh
wine_session_start
trap wine_session_stop EXIT
cd "${MURETA_BUILD:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
