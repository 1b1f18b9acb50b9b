#!/usr/bin/env bash
# Installs what is missing, builds, and runs the sample host against the default simulated cameras.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build"
cmake --build "$build" --target zksample
"$build/apps/zksample" "$@"
# A short GMSL link-margin test on the default world's camera with a GMSL link (index 5), its waits scaled down.
WINSIM_SLEEP_SCALE=${WINSIM_SLEEP_SCALE:-0.02} "$build/apps/zksample" --log-level 3 --camera 5 --gmsl-margin 1
# The default UCA camera's sensor configuration, dumped and decoded into a JSON camera profile.
"$build/apps/zksample" --log-level 3 --camera 1 --sensor-config "$build/zksample-sensor-config"
cat "$build/zksample-sensor-config.json" && echo
# A camera profile applied to the default world's UCB camera (index 2), then the OSP profile kept in the UCA module.
"$build/apps/zksample" --log-level 3 --camera 2 --profile apps/zksample/sample-profile.json
# The default world's UCA camera (index 1) has its FX3 bridge upgraded through program mode, from an image made at
# build time.
cmake --build "$build" --target zkfx3images
WINSIM_SLEEP_SCALE=${WINSIM_SLEEP_SCALE:-0.02} "$build/apps/zksample" --log-level 3 --camera 1 \
  --upgrade-bridge "$build/fx3-bridge-25.1.0.0.img"
# The second sample host: the same road through the channel plug-in, as an application's engine drives it.
cmake --build "$build" --target zkchannel
# Module cameras through the channel (headers, firmware versions, a register, image controls), a sensor upgrade of
# the UCA module from an image it makes, and the margin run on the GMSL camera (index 5), waits scaled down.
WINSIM_SLEEP_SCALE=${WINSIM_SLEEP_SCALE:-0.02} "$build/apps/zkchannel" --margin-camera 5
# The sample host rewrites the default UCA camera's boot-data EEPROM with a small generated image, then flashes a
# generated firmware file into the default world's type-0 (UCB) and type-1 (UCC) flash modules.
WINSIM_SLEEP_SCALE=${WINSIM_SLEEP_SCALE:-0.02} "$build/apps/zksample" --log-level 3 --upgrade-module
