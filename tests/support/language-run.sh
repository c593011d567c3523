#!/usr/bin/env bash
# Runs test executables in a Wine session of their own whose display language is the one named:
# english (C.UTF-8, which every system has and Wine takes as US English) or traditional
# (zh_TW.UTF-8), with its own prefix, wineserver and virtual display. MURETA_EXPECT_TEXTS tells
# the tests which texts they should see. One after the other, each to its end; fails when any of
# them failed.
#   language-run.sh english|traditional <test executable> [arguments...] [then <test executable> [arguments...]]...
set -euo pipefail
case "${1:-}" in
  english) locale=C.UTF-8 ;;
  traditional) locale=zh_TW.UTF-8 ;;
  *) echo "usage: language-run.sh english|traditional <test executable> [arguments...]" >&2; exit 2 ;;
esac
texts=$1
shift
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$texts" "$@"
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX DISPLAY MURETA_EXPECT_ENGLISH
export MURETA_LANG=${MURETA_LANG:-$locale} MURETA_EXPECT_TEXTS=$texts MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. "$here/../../scripts/wine-session.sh"
wine_session_start
trap 'wine_session_stop' EXIT
wine_each "$@"
