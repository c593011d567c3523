# Sourced by the measuring scripts: installs what is missing and builds the named targets into
# $MURETA_BUILD, printing the output only when that fails, so that their own figures stand alone.
#   quiet_build TARGET...
quiet_build() {
  local log
  log=$(mktemp)
  if ! { scripts/install-deps.sh && scripts/build.sh "$@"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
