// The requests on a USB wire that a fault rule matches.
#include <winsim/UsbRequest.h>

namespace winsim {

// The returned predicate holds copies of its arguments. A control transfer matches only if
// requestType and request are equal. An absent value or index matches any, so with value absent
// both 0x0000 and 0x0100 match.
std::function<bool(const UsbRequest&)> UsbRequest::Control(uint8_t requestType, uint8_t request,
                                                           std::optional<uint16_t> value,
                                                           std::optional<uint16_t> index) {
  return [=](const UsbRequest& r) {
    return r.kind == Kind::kControl && r.setup.requestType == requestType && r.setup.request == request &&
           (!value || r.setup.value == *value) && (!index || r.setup.index == *index);
  };
}

// Only bulk requests on exactly this endpoint match; control requests never do.
std::function<bool(const UsbRequest&)> UsbRequest::Bulk(uint8_t endpoint) {
  return [=](const UsbRequest& r) { return r.kind == Kind::kBulk && r.endpoint == endpoint; };
}

}  // namespace winsim
