#!/usr/bin/env bash
# Runs a test executable against a local update endpoint, in a network and mount namespace of its
# own (as root, through sudo when needed): a private loopback where the test server binds 443,
# the update host mapped to it by a private /etc/hosts, and a test CA trusted through a private
# copy of the host's CA bundle. Its own Wine prefix, wineserver and virtual display, so nothing is
# shared with other tests.
#   namespace-run.sh <update host> <test executable> [arguments...]
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
# New namespaces, the bind mounts and port 443 need root.
# The session's language and what the tests expect of it go along.
[ "$(id -u)" = 0 ] || exec sudo env PATH="$PATH" MURETA_LANG="${MURETA_LANG:-}" \
  MURETA_EXPECT_ENGLISH="${MURETA_EXPECT_ENGLISH:-}" MURETA_EXPECT_TEXTS="${MURETA_EXPECT_TEXTS:-}" "$0" "$@"
if [ "${MURETA_UPDATE_NAMESPACE:-0}" != 1 ]; then
  # The new namespace's mounts are made private so that the bind mounts below never reach the
  # machine. In a chroot "/" is no mount point and that step fails; there it is enough that no
  # mount of this namespace is shared with another, for then nothing can propagate either. A
  # chroot sees only its own mounts, so the whole namespace is read from the first process's view
  # after making sure, by a mount id of ours, that it is this namespace.
  propagation=private
  if ! mountpoint -q /; then
    own=$(awk 'NR == 1 { print $1 }' "/proc/$$/mountinfo")
    if [ -z "$own" ] || ! awk -v id="$own" '$1 == id { found = 1 } END { exit !found }' /proc/1/mountinfo ||
       grep -q ' shared:' /proc/1/mountinfo; then
      echo "namespace-run.sh: in a chroot whose mounts may be shared with the machine; not mounting anything" >&2
      exit 1
    fi
    propagation=unchanged
  fi
  exec env MURETA_UPDATE_NAMESPACE=1 unshare --mount --net --propagation "$propagation" "$0" "$@"
fi
host=$1
exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-update.XXXXXX")
server=
# shellcheck source=scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
# One reaper for the session below and what is made here, should this be killed.
session_reaper_start
session_reaper_remove "$work"
cleanup() {
  set +e
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "${SESSION_OWN_PREFIX:-}" ] && wine_session_stop
  rm -rf "$work"
  session_reaper_stop
}
trap cleanup EXIT

ip link set lo up

# A test CA that the session trusts, a certificate for the update host signed by it, and one
# signed by a CA that nobody trusts.
certificate() {  # <name> <ca name>
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -keyout "$work/$1-ca.key" -out "$work/$1-ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$host" \
    -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$1-ca.pem" -CAkey "$work/$1-ca.key" -CAcreateserial \
    -days 2 -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}
certificate trusted "Mureta test CA"
certificate untrusted "Mureta untrusted test CA"

if [ -e /etc/hosts ]; then
  { cat /etc/hosts; echo "127.0.0.1 $host"; } >"$work/hosts"
  mount --bind "$work/hosts" /etc/hosts
else
  # A minimal system may have no hosts file to mount over: the namespace gets a copy of /etc
  # that has one.
  cp -a /etc "$work/etc"
  echo "127.0.0.1 $host" >"$work/etc/hosts"
  mount --bind "$work/etc" /etc
fi
bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$work/trusted-ca.pem" >"$work/bundle.crt"
mount --bind "$work/bundle.crt" "$bundle"

mkdir "$work/server"
python3 "$here/server.py" "$work/server" "$work/trusted.pem" "$work/trusted.key" \
  "$work/untrusted.pem" "$work/untrusted.key" >"$work/server.log" 2>&1 &
server=$!
session_reaper_pid "$server"
for _ in $(seq 1 100); do [ -f "$work/server/state" ] && break; sleep 0.1; done
[ -f "$work/server/state" ] || { echo "the test server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

unset MURETA_PREFIX DISPLAY
export MURETA_VIRTUAL=1
wine_session_start
status=0
MURETA_UPDATE_SERVER=$work/server wine "$exe" "$@" || status=$?
[ "$status" = 0 ] || { echo "--- test server log" >&2; cat "$work/server.log" >&2; }
exit "$status"
