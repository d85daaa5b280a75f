#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -eu
# Generic names only (clang, libclang-rt-dev: the fuzzer and sanitizer runtimes of the default
# clang), so the list outlives one Debian release.
pkgs=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
      libpng-dev xa65 cc65 xvfb xauth libgl1-mesa-dri libgl-dev python3 zenity
      libclang-rt-dev xdotool nlohmann-json3-dev ffmpeg)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js runs the debugger tests' client; any Node.js with npm will do.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
install_node_client() {
  # Microsoft's test client for debug adapters, for the debugger's tests (skipped without it).
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/.deps/node"
  [ -d "$dir/node_modules/@vscode/debugadapter-testsupport" ] && return 0
  command -v npm >/dev/null 2>&1 || return 0
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-audit --no-fund --silent @vscode/debugadapter-testsupport@1.68.0 >/dev/null 2>&1 ||
    echo "warning: the debugger tests' client could not be installed with npm; those tests will skip" >&2
}
if [ ${#missing[@]} -eq 0 ]; then install_node_client; exit 0; fi
echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "error: packages ${missing[*]} are missing and neither root nor sudo is available;" >&2
  echo "       install them with your package manager, then run make again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq || { echo "error: apt-get update failed" >&2; exit 1; }
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
  { echo "error: could not install ${missing[*]}" >&2; exit 1; }
install_node_client
