// Build-time tool: writes an FX3 boot image that runs as a camera of the given bridge firmware version.
#include <cstdio>
#include <fstream>
#include <iostream>

#include <winsim/Fx3Image.h>

int main(int argc, char** argv) {
  unsigned parts[4] = {};
  if (argc != 3 || std::sscanf(argv[2], "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
    std::cerr << "usage: zkfx3image OUTPUT VERSION (four numbers joined by '.')\n";
    return 2;
  }
  std::array<uint8_t, 4> version{};
  for (int i = 0; i < 4; ++i) version[i] = static_cast<uint8_t>(parts[i]);
  const winsim::Blob image = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, version);
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return 0;
}
