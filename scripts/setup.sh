#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine: CMake, the
# 32-bit mingw-w64 cross compilers, 32-bit wine, GoogleTest sources,
# python-can, and osslsigncode with openssl for the package's Authenticode
# signatures (and their test). Safe to run again: it only installs what is missing.
set -euo pipefail

need_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(cmake ninja-build g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools
          wine wine32:i386 googletest python3-can zip osslsigncode openssl)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build and test packages are present"
    exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture (for 32-bit wine)"
    need_root dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
need_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive need_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
