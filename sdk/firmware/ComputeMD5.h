// The MD5 message digest (RFC 1321) of a byte range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

std::array<uint8_t, 16> ComputeMD5(const uint8_t* data, std::size_t length);
