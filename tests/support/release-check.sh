#!/usr/bin/env bash
# The release as a user gets it: scripts/release.sh run twice, from this checkout and from a copy
# of its sources in another folder, each into a clean build folder of its own. Checks that both
# give the same bytes of Mureta.exe, of the zip and of SHA256SUMS; that the zip holds exactly
# Mureta.exe (the built one), README.txt and LICENSE (the project's, with Windows line ends) with
# fixed times and modes; that SHA256SUMS verifies with sha256sum -c; that the version in the zip's
# name is the resource script's FILEVERSION; that the package manifests beside the zip (winget/ and
# mureta.json) are the same bytes from both runs and hold to their formats and to the zip
# (manifest-check.py); and then, in a Wine session of its own, that the
# program unpacked from the zip reports that version, starts, shows its main window and closes
# with exit code 0 (release_tests.exe).
#   release-check.sh <work folder> <release_tests.exe>
# The work folder is emptied first and kept afterwards for a look at a failure.
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
work=$1
tests_exe=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/copy"
# The sources as they are now, also what is not committed yet, but none of the build folders.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  # (A file deleted but not yet committed is listed too, and left out.)
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
     xargs -0 cp --parents -t "$work/copy")
  epoch=$(git -C "$root" log -1 --format=%ct)
else
  (cd "$root" && tar --exclude='./build*' --exclude='./dist*' -cf - .) | tar -xf - -C "$work/copy"
  epoch=1767225600
fi

release() {  # <source root> <name>
  echo "release build $2 from $1"
  if ! (cd "$1" && SOURCE_DATE_EPOCH=$epoch MURETA_RELEASE_BUILD="$work/build-$2" MURETA_DIST="$work/dist-$2" \
        scripts/release.sh) >"$work/release-$2.log" 2>&1; then
    cat "$work/release-$2.log" >&2
    echo "FAIL: scripts/release.sh failed" >&2
    exit 1
  fi
}
release "$root" a
release "$work/copy" b

mapfile -t zips < <(cd "$work/dist-a" && LC_ALL=C ls)
[ "${zips[*]}" = "Mureta-$(sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *0 *$/\1.\2.\3/p' \
  "$root/res/Mureta.rc")-win64.zip SHA256SUMS mureta.json winget" ] || fail "dist holds '${zips[*]}', not the zip named for the resource script's FILEVERSION, SHA256SUMS and the manifests"
zip=${zips[0]}
version=${zip#Mureta-}
version=${version%-win64.zip}

manifests=("dist-a/mureta.json dist-b/mureta.json")
for name in $(cd "$work/dist-a/winget" && ls); do manifests+=("dist-a/winget/$name dist-b/winget/$name"); done
[ "$(cd "$work/dist-a/winget" && ls)" = "$(cd "$work/dist-b/winget" && ls)" ] || fail "the two runs wrote other winget files"
for file in "build-a/Mureta.exe build-b/Mureta.exe" "dist-a/$zip dist-b/$zip" "dist-a/SHA256SUMS dist-b/SHA256SUMS" \
    "${manifests[@]}"; do
  # shellcheck disable=SC2086
  set -- $file
  if cmp "$work/$1" "$work/$2"; then echo "same bytes: $1 $2"; else fail "$1 and $2 differ"; fi
done

(cd "$work/dist-a" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not verify"
python3 "$here/manifest-check.py" "$work/dist-a" "$version" || fail "the manifests"

python3 - "$work/dist-a/$zip" "$work/build-a/Mureta.exe" "$root/README.md" "$root/LICENSE" "$epoch" <<'PY' || fail "the zip's contents"
import sys, time, zipfile
path, exe, readme, licence, epoch = sys.argv[1:]
def crlf(name):
    data = open(name, "rb").read()
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
expected = [("Mureta.exe", open(exe, "rb").read()), ("README.txt", crlf(readme)), ("LICENSE", crlf(licence))]
stamp = time.gmtime(int(epoch))[:6]
bad = []
with zipfile.ZipFile(path) as archive:
    if archive.testzip() is not None:
        bad.append("damaged member " + archive.testzip())
    members = archive.infolist()
    names = [m.filename for m in members]
    if names != [name for name, _ in expected]:
        bad.append("members %s, not %s" % (names, [name for name, _ in expected]))
    for info, (name, data) in zip(members, expected):
        if archive.read(info) != data:
            bad.append(name + ": not the expected bytes")
        # DOS times keep even seconds only.
        if info.date_time != stamp[:5] + (stamp[5] // 2 * 2,):
            bad.append("%s: time %s, not %s" % (name, info.date_time, stamp))
        if info.external_attr >> 16 != 0o100644:
            bad.append("%s: mode %o, not 100644" % (name, info.external_attr >> 16))
    if archive.comment:
        bad.append("an archive comment")
for line in bad:
    print("zip: " + line, file=sys.stderr)
print("zip: %s holds %s" % (path.rsplit("/", 1)[-1], ", ".join(names)))
sys.exit(1 if bad else 0)
PY

# The program as unpacked by the user, started from a folder of its own.
mkdir "$work/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$work/dist-a/$zip" "$work/unpacked"
unset MURETA_PREFIX DISPLAY
export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
wine_session_start
trap wine_session_stop EXIT
MURETA_RELEASE_EXE=$(winepath -w "$work/unpacked/Mureta.exe") MURETA_RELEASE_VERSION=$version \
  wine "$tests_exe" || fail "release_tests"

[ "$failures" = 0 ] || exit 1
echo "release $version checked"
