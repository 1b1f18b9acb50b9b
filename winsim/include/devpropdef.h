// Device property keys and property types.
#pragma once

#include "guiddef.h"

typedef ULONG DEVPROPTYPE;
typedef ULONG DEVPROPID;

struct DEVPROPKEY {
  GUID fmtid;
  DEVPROPID pid;
};

// Keys match only when both the property number and the format GUID are equal; as a macro it
// evaluates `a` twice.
#define IsEqualDevPropKey(a, b) (((a).pid == (b).pid) && IsEqualGUID((a).fmtid, (b).fmtid))

#define DEVPROP_TYPE_STRING 0x00000012
#define DEVPROP_TYPEMOD_LIST 0x00002000
// The string type with the list modifier bit set gives 0x2012.
#define DEVPROP_TYPE_STRING_LIST (DEVPROP_TYPE_STRING | DEVPROP_TYPEMOD_LIST)
