#!/usr/bin/env bash
# Installs what building and testing Mureta needs on Debian 12 or 13, skipping what is already there.
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth xdotool x11-utils fonts-wqy-microhei imagemagick googletest python3 locales procps
  openssl ca-certificates iproute2
  clang lld clang-tidy cppcheck)
# Several monitors under Wine: Wine loads these at run time (it only recommends them), and the
# test session's helper makes the monitors through libXrandr.
packages+=(libxinerama1 libxrandr2)
# The check of the release's winget manifests reads YAML.
packages+=(python3-yaml)
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
updated=0
install_missing() {
  local missing=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  if [ $updated = 0 ]; then "${sudo_cmd[@]}" apt-get update -qq; updated=1; fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
install_missing "${packages[@]}"
# The native fuzz build: the release's clang (Debian 12 has 14, Debian 13 has 19) and the
# libFuzzer and sanitizer runtimes of that same version.
clang_major=$(clang --version | sed -n '1s/.*clang version \([0-9][0-9]*\).*/\1/p')
[ -n "$clang_major" ] || { echo "error: cannot tell the version of clang: $(clang --version 2>&1 | sed -n 1p)" >&2; exit 1; }
install_missing "libclang-rt-$clang_major-dev"
# The program's texts are Chinese; Wine takes its code page from the locale: zh_CN for the usual
# sessions, zh_TW for the Traditional ones.
# The list is read whole before it is searched: a reader that stops early fails the pipe under pipefail.
locales=$(locale -a 2>/dev/null || true)
missing_locale=0
for chinese in zh_CN zh_TW; do
  grep -qi "^$chinese\.utf-\?8\$" <<<"$locales" && continue
  missing_locale=1
  "${sudo_cmd[@]}" sed -i "s/^# *$chinese.UTF-8 UTF-8/$chinese.UTF-8 UTF-8/" /etc/locale.gen
  grep -q "^$chinese.UTF-8 UTF-8" /etc/locale.gen || echo "$chinese.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
done
[ "$missing_locale" = 0 ] || "${sudo_cmd[@]}" locale-gen >/dev/null
