// Temporary: the flip read at open answers -1 until the ISP control layer is built.
#include "ZkZelkorCamera.h"

int ZkZelkorCamera::GetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES, int&, int&) { return -1; }
