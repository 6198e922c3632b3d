#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those already present.
set -euo pipefail
packages=(cmake make g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev g++-multilib binutils
          pkg-config zlib1g-dev libpng-dev libwebp-dev clang libclang-rt-14-dev
          libcpp-httplib-dev nlohmann-json3-dev libjpeg62-turbo-dev chromium
          lintian file libsndfile1-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
          libirrlicht-dev libopenal-dev xvfb xauth libgl1-mesa-dri)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The page test's node and npm: asked for by command, since a node from
# elsewhere may carry its own npm that Debian's npm package would conflict with.
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
