// The recording plug-in in the sample host: a camera's frames recorded into AVI files through the plug-in.
#pragma once

namespace zksample {

// Records `seconds` of camera `index` twice, as H.264 from an uncompressed stream and as FFV1 from an MJPG stream,
// into the working folder, and prints per file its path, the frames handed in and the frames read back. 0 on
// success.
int RunRecordingDemo(int index, double seconds);

}  // namespace zksample
