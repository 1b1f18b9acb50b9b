// The version test of the platform's SDK, over VerifyVersionInfoW.
#pragma once

#include "windows.h"

// True when the running system's version is at least major.minor with service pack
// servicePackMajor; for example (10, 0, 0) asks for version 10.0 or later.
inline BOOL IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor) {
  // Zeroed so that fields left out of the type mask hold nothing stale; the size field tells
  // VerifyVersionInfoW which structure it was given.
  OSVERSIONINFOEXW wanted = {};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.wServicePackMajor = servicePackMajor;
  // Each nested VerSetConditionMask call adds one field's greater-or-equal test, and the same
  // three fields must be named in the type mask below.
  const ULONGLONG conditions =
      VerSetConditionMask(VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
                                              VER_MINORVERSION, VER_GREATER_EQUAL),
                          VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions);
}
