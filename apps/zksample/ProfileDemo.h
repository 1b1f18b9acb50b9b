// Camera profiles in the sample host: a profile file applied to a module camera, and a module's OSP profile.
#pragma once

#include <string>

namespace zksample {

// Loads the JSON profile in file `path` into camera `index`, applies its image settings and its stream format, prints
// a few settings read back, then prints the OSP profile kept in the first AP1302 (UCA) camera's module. 0 on success.
int RunProfileDemo(int index, const std::string& path);

}  // namespace zksample
