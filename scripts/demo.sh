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
# The second sample host: the same road through the channel plug-in, as an application's engine drives it.
cmake --build "$build" --target zkchannel
"$build/apps/zkchannel"
