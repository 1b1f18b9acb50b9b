// Media type objects built from a simulated camera's attribute lists, as its media source reports them.
#pragma once

#include <mfobjects.h>
#include <winsim/UvcDescription.h>

namespace winsim {

// A new media type holding the attributes of `type` in their order, with one reference for the caller.
// An IUnknown attribute holds a placeholder object.
IMFMediaType* CreateMediaType(const SimMediaType& type);

}  // namespace winsim
