#!/usr/bin/env bash
# Installs a build tree, moves the prefix elsewhere, and builds and runs a small program against it through the
# CMake package and through pkg-config, and the installed sample host; winsim must sit in the private folder.
# Usage: check-install.sh <build dir> <work dir prefix> <libdir> <C++ compiler> [compiler and linker flags]
# Each run works in its own folder beside the prefix, so runs of one build tree at once keep apart; a failed run's
# folder stays for a look.
set -euo pipefail
build=$1 libdir=$3 compiler=$4 flags=${5:-}
work=$(mktemp -d "$2.XXXXXX")
consumer=$(cd "$(dirname "$0")/consumer" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
if ls "$prefix/$libdir"/libwinsim* >/dev/null 2>&1 || ! ls "$prefix/$libdir/zelkorsdk"/libwinsim.so >/dev/null; then
  echo "winsim is not in $libdir/zelkorsdk/ alone"
  exit 1
fi

expect() {  # expect <pattern> <program>...: runs the program, shows its output, fails without the pattern
  local output
  output=$("${@:2}" 2>&1) || { echo "$output"; echo "failed: ${*:2}"; return 1; }
  echo "$output"
  grep -q -- "$1" <<<"$output" || { echo "missing '$1' from: ${*:2}"; return 1; }
}

cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null
expect "Version: $version" "$work/cmake/consumer"

# shellcheck disable=SC2046,SC2086  # pkg-config's answer and the flags are word lists
"$compiler" $flags "$consumer/main.cpp" $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs \
  zelkorsdk) -Wl,-rpath,"$prefix/$libdir" -o "$work/pkg-config-consumer"
expect "Version: $version" "$work/pkg-config-consumer"

expect "0 camera(s)" env WINSIM_WORLD=empty "$prefix/bin/zksample"
rm -rf "$work"
