// Flash module upgrades in the sample host: a generated firmware file flashed into each kind of microcontroller module.
#pragma once

namespace zksample {

// Flashes a firmware file generated for its kind into the first module of each kind (0 and 1) among the `count`
// cameras, printing the module firmware version before and after and a progress line. 0 when both were upgraded.
int RunKoraUpgradeDemo(int count);

}  // namespace zksample
