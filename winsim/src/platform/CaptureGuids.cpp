// The values of the kernel-streaming and DirectShow identifiers the capture path uses.
#include <ksproxy.h>
#include <strmif.h>
#include <uuids.h>
#include <vidcap.h>

#include "GuidLiteral.h"

using winsim::GuidFromText;

const IID IID_IKsControl = GuidFromText("28F54685-06FD-11D2-B27A-00A0C9223196");
const IID IID_IKsTopologyInfo = GuidFromText("720D4AC0-7533-11D0-A5D6-28DB04C10000");
const IID IID_IAMVideoProcAmp = GuidFromText("C6E13360-30AC-11D0-A18C-00A0C9118956");
const IID IID_IAMCameraControl = GuidFromText("C6E13370-30AC-11D0-A18C-00A0C9118956");
const GUID FORMAT_VideoInfo = GuidFromText("05589F80-C356-11CE-BF01-00AA0055595A");
