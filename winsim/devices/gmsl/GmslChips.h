// The GMSL chips of a module's description, built and attached to its I2C bus.
#pragma once

#include <vector>

#include <winsim/GmslDescription.h>

#include "i2c/I2cBus.h"

namespace winsim {

// Attaches each deserializer and its serializers, every serializer sharing one link with its port. Throws
// std::invalid_argument for a model of no name, a port the model lacks, two serializers on one port, or an address
// the bus refuses.
void AttachGmslChips(I2cBus& bus, const std::vector<SimGmslDeserializer>& deserializers);

}  // namespace winsim
