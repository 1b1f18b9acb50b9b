// Fixed-width integer names of the platform.
#pragma once

#include <cstdint>

typedef uint8_t UINT8;
