// Fixed-width and pointer-sized integer names of the platform.
#pragma once

#include <cstdint>

typedef uint8_t UINT8;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
