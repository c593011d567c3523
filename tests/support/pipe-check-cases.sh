#!/usr/bin/env bash
# Cases for pipe-check.py: each line that ends in "# caught" must be found, every other must not.
# The first ones are the pipelines the scripts held when a loaded CI run failed on the first of them.
set -euo pipefail
if cppcheck --help 2>/dev/null | grep -q -- '--check-level'; then level=(--check-level=exhaustive); fi # caught
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then :; fi # caught
program=$(program_pids | head -n 1) # caught
echo "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)" # caught
{ tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p" # caught
dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p") # caught
xrandr | grep --quiet mode # caught
ls | grep -m 1 x # caught
ls | grep -c x | grep -l x # caught
ls | sudo head -c 10 # caught
ls | LC_ALL=C grep -q x # caught
ls | sed 1q # caught
ls | sed -n '/x/{p;q}' # caught
ls | awk '/x/ { print; exit }' # caught
ls -l \
  | head -n 2 # caught
# Reads to the end: no finding.
help=$(cppcheck --help 2>/dev/null || true)
[[ $help == *--check-level* ]] && echo level
grep -q x <<<"$help"
grep -q x file.txt
ls | grep x >/dev/null
ls | sed -n 1p
ls | sed 's/q/Q/'
ls | awk '{ s += $1 } END { print s }'
ls | tail -n 1
ls | sort | uniq -c
true || head -n 1 file
echo "a | head -n 1"
echo 'ls | grep -q x'
echo x # ls | head
ls |& cat
python3 - <<'PY'
import sys | head
print("x | grep -q y")
PY
ls | cut -d' ' -f1
