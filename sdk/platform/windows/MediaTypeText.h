// The text form of a media type and the stream format read back from it.
#pragma once

#include <string>

#include <windows.h>
#include <mfobjects.h>

#include "zelkorsdk.h"

// "<major type name>: " followed by "<key>=<value>, " for every attribute in the store's order; "<NULL>" for null.
std::wstring MediaTypeToString(IMFMediaType* type);

// Frame size, frame rate and subtype read from a MediaTypeToString text; mediatypeIdx is left 0.
// Throws std::invalid_argument or std::out_of_range (from std::stoi) for an unreadable number.
ZkFormat ParseZrFormatInfo(std::wstring text);
