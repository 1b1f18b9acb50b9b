// Placeholder until the media types land.
#include <winsim/World.h>

namespace winsim {

SimMediaType VideoMediaType(const GUID&, uint32_t, uint32_t, uint32_t, uint32_t) { return {}; }

}  // namespace winsim
