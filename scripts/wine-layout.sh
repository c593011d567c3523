# shellcheck shell=bash
# Sourced by the scripts that start Wine programs. Defines wine_fixed_layout and wine_each.
#
# Debian 12's Wine loader (wine64) is not position independent: it sits at 0x7d000000 and,
# without a preloader, reserves the low address space only once it runs. The kernel starts a
# program's heap anywhere in the gigabyte above its image, so about one start in ten thousand
# finds its heap on the page at 0x7ffe0000 that Wine needs for its shared user data; Wine then
# ends with status 1 before the program runs, without a word under WINEDEBUG=-all. With address
# randomisation off for the script and what it starts (Wine's own processes inherit it), the
# heap starts right above the loader, 48 MB below that page.

# Runs the calling script again, once, with address randomisation off; call it first thing, with
# the script's arguments. Where that is refused (a sandbox that filters personality()), the script
# goes on as it is and says so.
wine_fixed_layout() {
  # What this process runs with (a setuid program such as sudo turns it back on).
  local personality arch
  personality=$(cat /proc/self/personality 2>/dev/null) || personality=0
  [ $((0x$personality & 0x0040000)) = 0 ] || return 0
  [ -z "${MURETA_FIXED_LAYOUT:-}" ] || return 0  # tried once already
  arch=$(uname -m)
  if setarch "$arch" -R true 2>/dev/null; then
    export MURETA_FIXED_LAYOUT=1
    exec setarch "$arch" -R "$BASH" "$0" "$@"
  fi
  export MURETA_FIXED_LAYOUT=0
  echo "warning: address randomisation cannot be turned off here (setarch -R refused):" \
    "a Wine start may now and then end with status 1 before its program runs" >&2
}

# Runs Windows programs under Wine one after the other, each to its end: the arguments are
# commands separated by the word "then". Fails when any of them failed.
#   wine_each PROGRAM.exe [ARGUMENTS...] [then PROGRAM.exe [ARGUMENTS...]]...
wine_each() {
  local status=0 argument
  local command=()
  for argument in "$@" "then"; do
    if [ "$argument" != "then" ]; then
      command+=("$argument")
    elif [ ${#command[@]} -gt 0 ]; then
      wine "${command[@]}" || status=1
      command=()
    fi
  done
  return "$status"
}
