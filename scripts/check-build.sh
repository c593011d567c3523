#!/usr/bin/env bash
# The second build and the static analysis: builds everything with clang and lld for
# x86_64-w64-mingw32 into build-clang/ (or $MURETA_CLANG_BUILD), then runs clang-tidy (checks in
# .clang-tidy) and cppcheck over the program's sources. Fails on any compiler or linker warning and
# on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MURETA_CLANG_BUILD:-build-clang}
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "clang build in $build"
cmake --no-warn-unused-cli -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-w64-x86_64.cmake -DMURETA_TESTS=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
if ! cmake --build "$build" -j "$jobs" >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
# -Werror covers the program's own files; this also catches the linker and the bundled GoogleTest.
if grep 'warning:' "$log" >/dev/null; then
  grep -B2 -A4 'warning:' "$log"
  echo "clang build: warnings" >&2
  exit 1
fi

# The program's translation units, as the clang build compiles them.
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    # res/ holds the resource script too, which is no C++.
    if rel.split(os.sep)[0] in ("app", "pages", "rules", "lock", "settings", "update", "res") and rel.endswith(".cpp") and rel not in seen:
        seen.add(rel)
        print(rel)
PY
)
[ ${#sources[@]} -gt 0 ] || { echo "no program sources in $build/compile_commands.json" >&2; exit 1; }

echo "clang-tidy over ${#sources[@]} files"
if ! printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
  grep -v ' warnings\? generated\.$' "$log"
  echo "clang-tidy: findings" >&2
  exit 1
fi

# cppcheck with the Windows 64-bit platform and its knowledge of the Win32 API. Left out:
#   constVariable, constParameter: they ask for pointer-to-const through HWND and HANDLE, which are
#     opaque pointer typedefs. Debian 13's cppcheck (2.17) splits them by kind (...Pointer, ...Reference,
#     ...Callback); those names are left out with them, so that both releases check the same.
#   missingIncludeSystem: the system headers are the compiler's, not cppcheck's to read.
# From 2.11 cppcheck follows only some branches unless told otherwise, and says so (an information
# that fails the run); the older one follows all of them, and so both do.
level=()
# The help is read whole first: a reader that stops at the first match would kill cppcheck with
# SIGPIPE, which pipefail counts as a failure, and the level would be left out by chance.
help=$(cppcheck --help 2>/dev/null || true)
if [[ $help == *--check-level* ]]; then level=(--check-level=exhaustive); fi
echo "cppcheck${level:+ ${level[*]}}"
rc=0
cppcheck "${level[@]}" --platform=win64 --library=windows --std=c++17 --language=c++ -D_WIN32 -D_WIN64 -DUNICODE -D_UNICODE \
  -I "$build/generated" --enable=warning,style,performance,portability \
  --suppress=constVariable --suppress=constParameter --suppress=missingIncludeSystem \
  --suppress=constVariablePointer --suppress=constVariableReference \
  --suppress=constParameterPointer --suppress=constParameterReference --suppress=constParameterCallback \
  --inline-suppr --error-exitcode=1 -q -j "$jobs" "${sources[@]}" || rc=$?
if [ "$rc" != 0 ]; then
  echo "cppcheck: findings or an error (exit $rc): see its lines above" >&2
  exit 1
fi
echo "clang build and analysis clean"
