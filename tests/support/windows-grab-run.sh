#!/usr/bin/env bash
# Runs a test program with Wine's X driver set to hold no pointer grab for a confinement
# (GrabPointer = N, for this program only), as Windows has none: then another program's release
# of the confinement is not told to the thread that set it, and only what the lock itself does
# brings the confinement back. The setting goes again however the run ends.
#   windows-grab-run.sh <test executable> [arguments...]
set -euo pipefail
run="$(dirname "$0")/../../scripts/wine-run.sh"
key="HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\X11 Driver"
"$run" reg add "$key" /v GrabPointer /t REG_SZ /d N /f >/dev/null
trap '"$run" reg delete "$key" /f >/dev/null 2>&1 || true' EXIT
"$run" "$@"
