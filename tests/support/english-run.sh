#!/usr/bin/env bash
# Runs test executables in a Wine session of their own whose display language is US English
# (language-run.sh english).
#   english-run.sh <test executable> [arguments...] [then <test executable> [arguments...]]...
set -euo pipefail
exec "$(dirname "$0")/language-run.sh" english "$@"
