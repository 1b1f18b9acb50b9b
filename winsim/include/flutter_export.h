// Visibility of the embedding's C interface.
#pragma once

#ifndef FLUTTER_EXPORT
#define FLUTTER_EXPORT __attribute__((visibility("default")))
#endif
