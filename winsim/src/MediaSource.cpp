// The media source of a simulated camera.
#include "MediaSource.h"

#include <mferror.h>

namespace winsim {

HRESULT MediaSource::Shutdown() { return shutDown_.exchange(true) ? MF_E_SHUTDOWN : S_OK; }

}  // namespace winsim
