// Conversion between UTF-16 text and multi-byte code pages.
#pragma once

#include "minwindef.h"

typedef const CHAR* LPCCH;
typedef const WCHAR* LPCWCH;
typedef BOOL* LPBOOL;

#define CP_ACP 0
#define CP_UTF8 65001

// The ANSI code page is UTF-8 here. A length of -1 takes the text up to and including its terminator;
// an output size of 0 asks for the size needed.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideText, int wideLength, LPSTR multiByteText,
                        int multiByteSize, LPCCH defaultChar, LPBOOL usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByteText, int multiByteLength, LPWSTR wideText,
                        int wideSize);
