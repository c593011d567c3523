#!/usr/bin/env bash
# Builds the release: Mureta.exe from a clean build folder, packed as dist/Mureta-<version>-win64.zip
# (Mureta.exe, README.txt, LICENSE) with dist/SHA256SUMS beside it, and the package manifests of
# the zip: winget's in dist/winget/ and Scoop's dist/mureta.json (scripts/manifests.py). The
# version is the one in the program's own version resource, read back from the built file.
#
# The same sources give the same bytes: the link writes no time into the program, and the zip
# holds its files in a fixed order with fixed times and permissions; the manifests hold nothing
# but the version, the addresses and the zip's hash.
# Environment:
#   MURETA_RELEASE_BUILD  the build folder, removed and made anew (default build-release/)
#   MURETA_DIST           where the zip and SHA256SUMS go (default dist/)
#   SOURCE_DATE_EPOCH     the time of the files in the zip (default: the time of the commit built,
#                         or 2026-01-01 00:00 UTC outside a git checkout)
#   MURETA_UPDATE_HOST, MURETA_RELEASES_URL  the update endpoint and the releases page of the
#                         release (default: the build's own defaults; see the README)
#   MURETA_DOWNLOAD_URL   where the zips are downloaded from, as <address>/<version>/<zip>, for
#                         the manifests (default: the build's own)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MURETA_RELEASE_BUILD:-build-release}
dist=${MURETA_DIST:-dist}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
      echo "warning: the working tree has changes that are not committed; the release holds them" >&2
    fi
  else
    SOURCE_DATE_EPOCH=1767225600
  fi
fi
case "$SOURCE_DATE_EPOCH" in
  '' | *[!0-9]*) echo "error: SOURCE_DATE_EPOCH must be a number of seconds, not '$SOURCE_DATE_EPOCH'" >&2; exit 2 ;;
esac
export SOURCE_DATE_EPOCH

endpoint=()
[ -z "${MURETA_UPDATE_HOST:-}" ] || endpoint+=("-DMURETA_UPDATE_HOST=$MURETA_UPDATE_HOST")
[ -z "${MURETA_RELEASES_URL:-}" ] || endpoint+=("-DMURETA_RELEASES_URL=$MURETA_RELEASES_URL")
[ -z "${MURETA_DOWNLOAD_URL:-}" ] || endpoint+=("-DMURETA_DOWNLOAD_URL=$MURETA_DOWNLOAD_URL")

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DMURETA_TESTS=OFF "${endpoint[@]}" >/dev/null
cmake --build "$build" --target Mureta >/dev/null

exe=$build/Mureta.exe
version=$(python3 scripts/pe-version.py "$exe")
name=Mureta-$version-win64.zip
mkdir -p "$dist"
rm -rf "${dist:?}/$name" "${dist:?}/SHA256SUMS" "${dist:?}/winget" "${dist:?}/mureta.json"

# The texts with Windows line ends, for Notepad.
python3 - "$dist/$name" "$exe" README.md LICENSE <<'PY'
import os, sys, time, zipfile
out, exe, readme, licence = sys.argv[1:]
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
def text(path):
    return open(path, "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
members = [("Mureta.exe", open(exe, "rb").read()), ("README.txt", text(readme)), ("LICENSE", text(licence))]
with zipfile.ZipFile(out, "w") as archive:
    for name, data in members:
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        archive.writestr(info, data, compresslevel=9)
PY
(cd "$dist" && sha256sum "$name" >SHA256SUMS)
# The addresses as the build settled them, defaults included.
setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
python3 scripts/manifests.py "$dist" "$version" "$name" "$(setting MURETA_DOWNLOAD_URL)" "$(setting MURETA_RELEASES_URL)"
echo "Mureta $version: $dist/$name"
cat "$dist/SHA256SUMS"
