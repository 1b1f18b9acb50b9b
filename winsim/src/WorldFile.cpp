// Placeholder until the JSON world description lands.
#include <winsim/World.h>

namespace winsim {

void World::LoadJson(const std::string&, const std::string& source) { throw WorldError(source + ": not supported yet"); }
void World::LoadFile(const std::string& path) { LoadJson("", path); }
void World::LoadDefault() {}

}  // namespace winsim
