#!/usr/bin/env bash
# The test suite's second pass: the README's test command (scripts/test.sh) in a fresh minimal
# Debian 13 (trixie, Wine 10), made with debootstrap. As root. Extra arguments go to scripts/test.sh
# (e.g. -R Lock).
#   scripts/test-debian13.sh --bench [bench-lock.sh's arguments]
# runs the lock benchmark (scripts/bench-lock.sh) there instead, in the same way.
#
# The base system, with what scripts/install-deps.sh installs, is kept in $MURETA_CI_CACHE (default
# /var/cache/mureta-ci) for the next runs on this machine and made anew when it is incomplete (a run
# was killed while making it) or older than $MURETA_CI_CACHE_DAYS days (default 7). Each run works
# in an overlay (or, where overlayfs is not to be had, a copy) of it with a fresh clone of the
# checkout's committed HEAD, and removes it when it ends, however it ends. Runs at the same time
# share the base: it is made or changed only under an exclusive lock, and used under a shared one.
# debootstrap takes the Debian archive from the machine's own package sources (/etc/apt/sources.list
# and /etc/apt/sources.list.d), or its own default where they name none; MURETA_DEBIAN_MIRROR names
# another. Where the base comes from is not part of the cache's key: a base made from one archive
# serves the runs that would take another.
set -euo pipefail

bench=0
if [ "${1:-}" = --bench ]; then
  bench=1
  shift
fi
suite=trixie
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${MURETA_CI_CACHE:-/var/cache/mureta-ci}
max_days=${MURETA_CI_CACHE_DAYS:-7}
base=$cache/$suite
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { echo "debian13: $*"; }
fail() { echo "debian13: error: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  # As install-deps.sh does: through sudo where it is there.
  command -v sudo >/dev/null && exec sudo --preserve-env=MURETA_CHECK_BUILD,MURETA_BUILD,MURETA_BENCH_SKIP_LATENCY,MURETA_CI_CACHE,MURETA_CI_CACHE_DAYS,MURETA_DEBIAN_MIRROR,CI bash "$0" "$@"
  fail "this needs root (debootstrap, mount, chroot)"
fi
head=$(git -C "$src" rev-parse --verify -q HEAD) || fail "$src is not a git checkout with a commit"

# The first archive of the machine's own apt sources that is not a security archive: the URI of a
# "deb" line, or of a deb822 stanza of type deb that is not switched off. Nothing: none there.
machine_mirror() {
  local files=() f
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  # shellcheck disable=SC2016
  awk '
    function take(uri) { if (!found && uri ~ /^(https?|ftp|file):/) { print uri; found = 1 } }
    function stanza() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && suites !~ /-security/) { split(uris, u, " "); take(u[1]) }
      types = ""; uris = ""; suites = ""; enabled = ""
    }
    FNR == 1 && NR > 1 { stanza() }
    /^[ \t]*#/ { next }
    FILENAME ~ /\.list$/ {
      if ($1 != "deb") next
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) !~ /-security/) take($i)
      next
    }
    /^[ \t]*$/ { stanza(); next }
    tolower($1) == "types:" { $1 = ""; types = $0 " " }
    tolower($1) == "uris:" { $1 = ""; uris = $0 }
    tolower($1) == "suites:" { $1 = ""; suites = $0 }
    tolower($1) == "enabled:" { enabled = tolower($2) }
    END { stanza() }
  ' "${files[@]}"
}
mirror=${MURETA_DEBIAN_MIRROR:-$(machine_mirror)}

now() { date +%s; }
took() { say "$1: $(( $(now) - $2 )) s"; }

# Mount points at or below $1, as this process sees them (inside a chroot, relative to its root).
mounts_below() {
  awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo
}

# What apt and the tests need inside the system at $1.
mount_system() {
  local r=$1
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  mount -t proc proc "$r/proc"
  mount --rbind /sys "$r/sys"
  # Where the host's mounts are shared, an unmount in the copy must not reach the host's /sys.
  mount --make-rslave "$r/sys"
  mount --bind /dev "$r/dev"
  mount --bind /dev/pts "$r/dev/pts"
}

# Detaches everything mounted at or below $1, deepest first.
unmount_below() {
  local m
  while read -r m; do
    umount -l "$m" 2>/dev/null || true
  done < <(mounts_below "$1" | sort -r)
}

# Removes the tree at $1 only once nothing is mounted in it: never the host's /dev through a bind.
remove_tree() {
  [ -e "$1" ] || return 0
  unmount_below "$1"
  if [ -n "$(mounts_below "$1")" ]; then
    echo "debian13: warning: still mounted below $1, left in place:" >&2
    mounts_below "$1" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# The ids of the processes whose root directory is $1 (what was started inside that system).
processes_in() {
  local r p
  r=$(readlink -f "$1" 2>/dev/null) || return 0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$r" ] && echo "${p#/proc/}"
  done
  return 0
}

# Ends what still runs inside the system at $1: asks first, and after 10 s insists.
end_processes_in() {
  local pids deadline
  mapfile -t pids < <(processes_in "$1")
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  deadline=$(( $(now) + 10 ))
  while [ "$(now)" -lt "$deadline" ]; do
    mapfile -t pids < <(processes_in "$1")
    [ ${#pids[@]} -gt 0 ] || return 0
    sleep 0.2
  done
  mapfile -t pids < <(processes_in "$1")
  [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
}

# Runs a command in the system at $1 with a clean environment, in the background so that a signal
# to this script is handled at once; waits for it and returns its status.
in_system() {
  local r=$1 pass=() v
  shift
  for v in CI MURETA_CHECK_BUILD MURETA_BUILD MURETA_BENCH_SKIP_LATENCY; do
    [ -z "${!v+x}" ] || pass+=("$v=${!v}")
  done
  chroot "$r" /usr/bin/env -i PATH="$chroot_path" HOME=/root USER=root "${pass[@]}" "$@" </dev/null &
  local child=$!
  local rc=0
  wait "$child" || rc=$?
  return "$rc"
}

busy=()   # the systems this run has mounted or works in, for the cleanup
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  local r
  trap - EXIT INT TERM HUP
  for r in "${busy[@]}"; do
    end_processes_in "$r"
    unmount_below "$r"
  done
  [ -z "${run:-}" ] || remove_tree "$run" || true
}
trap cleanup EXIT
trap 'say "interrupted"; exit 130' INT
trap 'say "terminated"; exit 143' TERM HUP

deps_sum=$(git -C "$src" show HEAD:scripts/install-deps.sh | sha256sum | cut -d' ' -f1)
# Ready: made to the end, not too old, and with the packages of this install-deps.sh (which only
# ever adds, so a system that had them for one version of it still has them).
cache_ready() {
  [ -f "$base/complete" ] && grep -qx "$deps_sum" "$base/deps" 2>/dev/null &&
    [ -z "$(find "$base/made" -mtime "+$((max_days - 1))" 2>/dev/null)" ]
}

# Makes the base system anew where it is incomplete or too old, and installs the packages into it.
# Runs under the exclusive lock. The marker goes while anything changes: a run killed in the middle
# leaves an incomplete system, made anew next time.
make_cache() {
  local start
  if [ -f "$base/complete" ] && [ -n "$(find "$base/made" -mtime "+$((max_days - 1))" 2>/dev/null)" ]; then
    say "the cached system is older than $max_days days: making a new one"
    rm -f "$base/complete"
  fi
  if [ ! -f "$base/complete" ]; then
    start=$(now)
    remove_tree "$base" || fail "cannot remove the incomplete system in $base"
    mkdir -p "$base"
    if ! command -v debootstrap >/dev/null; then
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    fi
    say "making a minimal Debian 13 in $base/root from ${mirror:-the default archive of debootstrap} (log: $base/debootstrap.log)"
    # Without a mirror argument debootstrap takes its own default.
    if ! debootstrap --variant=minbase --include=ca-certificates,git,sudo "$suite" "$base/root" ${mirror:+"$mirror"} \
        >"$base/debootstrap.log" 2>&1; then
      tail -n 20 "$base/debootstrap.log" >&2
      fail "debootstrap failed"
    fi
    date >"$base/made"
    : >"$base/deps"
    took "making the Debian 13 system" "$start"
  fi
  if ! grep -qx "$deps_sum" "$base/deps" 2>/dev/null; then
    start=$(now)
    rm -f "$base/complete"
    say "installing the project's packages into the cached system"
    git -C "$src" show HEAD:scripts/install-deps.sh >"$base/root/tmp/install-deps.sh"
    busy=("$base/root")
    mount_system "$base/root"
    in_system "$base/root" bash -c 'bash /tmp/install-deps.sh && apt-get clean' \
      || fail "installing the packages into the cached system failed"
    end_processes_in "$base/root"
    unmount_below "$base/root"
    busy=()
    rm -f "$base/root/tmp/install-deps.sh"
    echo "$deps_sum" >>"$base/deps"
    took "installing the packages into the cached system" "$start"
  fi
  touch "$base/complete"
}

mkdir -p "$cache"
# Shared while a run uses the base (an overlay needs it unchanged underneath), exclusive to change it.
exec 8>"$cache/$suite.lock"
flock -s 8
if ! cache_ready; then
  flock -u 8
  flock 8
  cache_ready || make_cache
  flock -s 8
else
  say "using the cached Debian 13 system in $base (made $(date -r "$base/made" '+%F %R'))"
fi

start=$(now)
# A run's folder is locked by it (and by what it starts) from its making on; one whose lock is free
# was left by a run killed outright and goes. The scan and the making hold runs.lock, so that no
# run takes another's new folder, not yet locked, for a leftover.
exec 7>"$cache/runs.lock"
flock 7
for old in "$cache"/run.*; do
  [ -d "$old" ] || continue
  if flock -n "$old/lock" true 2>/dev/null; then
    end_processes_in "$old/root"
    remove_tree "$old" || true
  fi
done
run=$(mktemp -d "$cache/run.XXXXXX")
exec 9>"$run/lock"
flock 9
exec 7>&-
mkdir "$run/root" "$run/upper" "$run/work"
busy=("$run/root")
if mount -t overlay overlay -o "lowerdir=$base/root,upperdir=$run/upper,workdir=$run/work" "$run/root" 2>/dev/null; then
  how="an overlay of the cached system"
else
  cp -a "$base/root/." "$run/root/"
  how="a copy of the cached system"
fi
git clone -q "$src" "$run/root/root/project"
git -C "$run/root/root/project" checkout -q --detach "$head"
mount_system "$run/root"
took "preparing $how with a clone of ${head:0:12} in $run" "$start"

start=$(now)
in_system "$run/root" bash -c 'cd /root/project && bash scripts/install-deps.sh' || fail "scripts/install-deps.sh failed"
took "installing (scripts/install-deps.sh)" "$start"

start=$(now)
rc=0
if [ "$bench" = 1 ]; then
  in_system "$run/root" bash -c 'cd /root/project && exec bash scripts/bench-lock.sh "$@"' bench-lock.sh "$@" || rc=$?
  took "the lock benchmark under Wine 10 (scripts/bench-lock.sh, exit $rc)" "$start"
else
  in_system "$run/root" bash -c 'cd /root/project && exec bash scripts/test.sh "$@"' test.sh "$@" || rc=$?
  took "the test pass under Wine 10 (scripts/test.sh, exit $rc)" "$start"
fi
exit "$rc"
