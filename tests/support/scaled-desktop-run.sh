#!/usr/bin/env bash
# Runs a test executable in a Wine session of its own whose desktop is scaled to 144 DPI (150 %):
# its own prefix, wineserver and virtual display, with LogPixels set before the session's
# programs start (each reads it when it starts).
#   scaled-desktop-run.sh <test executable> [arguments...]
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX DISPLAY
# shellcheck source=scripts/wine-session.sh
. "$here/../../scripts/wine-session.sh"
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mureta-scaled.XXXXXX")
# One reaper for the prefix made here and the session below, should this be killed.
session_reaper_start
session_reaper_prefix "$WINEPREFIX"
session_reaper_remove "$WINEPREFIX"
trap 'rm -rf "$WINEPREFIX"; session_reaper_stop' EXIT
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree=;mshtml=" WINEARCH=win64
# The prefix is made here, without a display, so that the session below starts on a scaled one.
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d 1280x1024 /f >/dev/null 2>&1
wineserver -w
export MURETA_PREFIX=$WINEPREFIX MURETA_VIRTUAL=1
wine_session_start
trap 'wine_session_stop; rm -rf "$MURETA_PREFIX"; session_reaper_stop' EXIT
wine "$@"
