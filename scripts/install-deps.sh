#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config lld
  libspdlog-dev libfmt-dev libyaml-cpp-dev rapidjson-dev
  libturbojpeg0-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libopenh264-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
