// Kernel-streaming property requests: identifiers, node properties and request types.
#pragma once

#include "guiddef.h"
#include "minwindef.h"

// A property, method or event of a kernel-streaming property set.
struct KSIDENTIFIER {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY;
typedef KSIDENTIFIER KSMETHOD, *PKSMETHOD;
typedef KSIDENTIFIER KSEVENT, *PKSEVENT;

// A property addressed to one node of a filter's topology.
struct KSP_NODE {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
};
static_assert(sizeof(KSP_NODE) == 32);

#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
#define KSPROPERTY_TYPE_TOPOLOGY 0x10000000
