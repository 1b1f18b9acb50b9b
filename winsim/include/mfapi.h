// Media Foundation start-up, object creation and the attribute, major-type and subtype identifiers.
#pragma once

#include "mfobjects.h"

#define MF_VERSION 0x00020070u
#define MFSTARTUP_FULL 0u

HRESULT MFStartup(ULONG Version, DWORD dwFlags);
HRESULT MFShutdown();
HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
HRESULT MFCreateMediaType(IMFMediaType** ppMFType);
// A buffer of cbMaxLength bytes whose current length is 0.
HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);
// A sample without buffers.
HRESULT MFCreateSample(IMFSample** ppIMFSample);

// Two 32-bit values packed in one UINT64 attribute, the first in the high half (frame sizes and ratios).
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punHigh32,
                                             UINT32* punLow32) {
  // Zero-initialised so the local is defined even when GetUINT64 fails; the outputs are written
  // only on success.
  UINT64 packed = 0;
  const HRESULT hr = pAttributes->GetUINT64(guidKey, &packed);
  // An HRESULT fails when its high bit is set, so any non-negative code counts as success.
  // Example: 640 by 480 is stored as 0x00000280000001E0; shifting right by 32 gives 640 and
  // truncating gives 480.
  if (hr >= 0) {
    *punHigh32 = static_cast<UINT32>(packed >> 32);
    *punLow32 = static_cast<UINT32>(packed);
  }
  return hr;
}
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unHigh32,
                                             UINT32 unLow32) {
  // The value is widened to 64 bits before shifting because shifting a 32-bit value by 32 is
  // undefined. Shift binds tighter than |, so the low half is ORed in unchanged.
  return pAttributes->SetUINT64(guidKey, static_cast<UINT64>(unHigh32) << 32 | unLow32);
}
// Width goes in the high half and height in the low half.
inline HRESULT MFGetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punWidth, UINT32* punHeight) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punWidth, punHeight);
}
inline HRESULT MFSetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unWidth, UINT32 unHeight) {
  return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unWidth, unHeight);
}
// Numerator high and denominator low; for example, 30000/1001 frames per second is stored as
// (30000 << 32) | 1001.
inline HRESULT MFGetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punNumerator,
                                   UINT32* punDenominator) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punNumerator, punDenominator);
}

// Media-type attribute keys.
extern const GUID MF_MT_MAJOR_TYPE;
// With MF_MT_MAJOR_TYPE it names a format; the MFVideoFormat_ and MFAudioFormat_ constants below
// are its values.
extern const GUID MF_MT_SUBTYPE;
extern const GUID MF_MT_ALL_SAMPLES_INDEPENDENT;
extern const GUID MF_MT_FIXED_SIZE_SAMPLES;
extern const GUID MF_MT_COMPRESSED;
extern const GUID MF_MT_SAMPLE_SIZE;
extern const GUID MF_MT_WRAPPED_TYPE;
extern const GUID MF_MT_AUDIO_NUM_CHANNELS;
extern const GUID MF_MT_AUDIO_SAMPLES_PER_SECOND;
extern const GUID MF_MT_AUDIO_FLOAT_SAMPLES_PER_SECOND;
extern const GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND;
extern const GUID MF_MT_AUDIO_BLOCK_ALIGNMENT;
extern const GUID MF_MT_AUDIO_BITS_PER_SAMPLE;
extern const GUID MF_MT_AUDIO_VALID_BITS_PER_SAMPLE;
extern const GUID MF_MT_AUDIO_SAMPLES_PER_BLOCK;
extern const GUID MF_MT_AUDIO_CHANNEL_MASK;
extern const GUID MF_MT_AUDIO_FOLDDOWN_MATRIX;
extern const GUID MF_MT_AUDIO_WMADRC_PEAKREF;
extern const GUID MF_MT_AUDIO_WMADRC_PEAKTARGET;
extern const GUID MF_MT_AUDIO_WMADRC_AVGREF;
extern const GUID MF_MT_AUDIO_WMADRC_AVGTARGET;
extern const GUID MF_MT_AUDIO_PREFER_WAVEFORMATEX;
extern const GUID MF_MT_AAC_PAYLOAD_TYPE;
extern const GUID MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION;
// A packed UINT64 accessed through MFGetAttributeSize and MFSetAttributeSize, with width in the
// high 32 bits.
extern const GUID MF_MT_FRAME_SIZE;
// A ratio packed with the 2UINT32 helpers, numerator in the high half.
extern const GUID MF_MT_FRAME_RATE;
extern const GUID MF_MT_FRAME_RATE_RANGE_MAX;
extern const GUID MF_MT_FRAME_RATE_RANGE_MIN;
// Also a packed ratio: horizontal over vertical pixel size, where 1/1 means square pixels.
extern const GUID MF_MT_PIXEL_ASPECT_RATIO;
extern const GUID MF_MT_DRM_FLAGS;
extern const GUID MF_MT_PAD_CONTROL_FLAGS;
extern const GUID MF_MT_SOURCE_CONTENT_HINT;
extern const GUID MF_MT_VIDEO_CHROMA_SITING;
// Holds an MFVideoInterlaceMode value; mfobjects.h declares only MFVideoInterlace_Progressive.
extern const GUID MF_MT_INTERLACE_MODE;
extern const GUID MF_MT_TRANSFER_FUNCTION;
extern const GUID MF_MT_VIDEO_PRIMARIES;
extern const GUID MF_MT_CUSTOM_VIDEO_PRIMARIES;
extern const GUID MF_MT_YUV_MATRIX;
extern const GUID MF_MT_VIDEO_LIGHTING;
extern const GUID MF_MT_VIDEO_NOMINAL_RANGE;
extern const GUID MF_MT_GEOMETRIC_APERTURE;
extern const GUID MF_MT_MINIMUM_DISPLAY_APERTURE;
extern const GUID MF_MT_PAN_SCAN_APERTURE;
extern const GUID MF_MT_PAN_SCAN_ENABLED;
extern const GUID MF_MT_AVG_BITRATE;
extern const GUID MF_MT_AVG_BIT_ERROR_RATE;
extern const GUID MF_MT_MAX_KEYFRAME_SPACING;
// Stored as a UINT32 but read as a signed 32-bit value, since a bottom-up image has a negative
// stride.
extern const GUID MF_MT_DEFAULT_STRIDE;
extern const GUID MF_MT_PALETTE;
extern const GUID MF_MT_USER_DATA;
extern const GUID MF_MT_AM_FORMAT_TYPE;
extern const GUID MF_MT_MPEG_START_TIME_CODE;
extern const GUID MF_MT_MPEG2_PROFILE;
extern const GUID MF_MT_MPEG2_LEVEL;
extern const GUID MF_MT_MPEG2_FLAGS;
extern const GUID MF_MT_MPEG_SEQUENCE_HEADER;
extern const GUID MF_MT_DV_AAUX_SRC_PACK_0;
extern const GUID MF_MT_DV_AAUX_CTRL_PACK_0;
extern const GUID MF_MT_DV_AAUX_SRC_PACK_1;
extern const GUID MF_MT_DV_AAUX_CTRL_PACK_1;
extern const GUID MF_MT_DV_VAUX_SRC_PACK;
extern const GUID MF_MT_DV_VAUX_CTRL_PACK;
extern const GUID MF_MT_ARBITRARY_HEADER;
extern const GUID MF_MT_ARBITRARY_FORMAT;
extern const GUID MF_MT_IMAGE_LOSS_TOLERANT;
extern const GUID MF_MT_MPEG4_SAMPLE_DESCRIPTION;
extern const GUID MF_MT_MPEG4_CURRENT_SAMPLE_ENTRY;
extern const GUID MF_MT_ORIGINAL_4CC;
extern const GUID MF_MT_ORIGINAL_WAVE_FORMAT_TAG;

// Major types.
extern const GUID MFMediaType_Audio;
// The MF_MT_MAJOR_TYPE value of video formats, compared by value with IsEqualGUID.
extern const GUID MFMediaType_Video;
extern const GUID MFMediaType_Protected;
extern const GUID MFMediaType_SAMI;
extern const GUID MFMediaType_Script;
extern const GUID MFMediaType_Image;
extern const GUID MFMediaType_HTML;
extern const GUID MFMediaType_Binary;
extern const GUID MFMediaType_FileTransfer;

// Video subtypes: {FourCC-0000-0010-8000-00AA00389B71}, or a Direct3D format number for the RGB types.
extern const GUID MFVideoFormat_AI44;
extern const GUID MFVideoFormat_ARGB32;
extern const GUID MFVideoFormat_AYUV;
extern const GUID MFVideoFormat_DV25;
extern const GUID MFVideoFormat_DV50;
extern const GUID MFVideoFormat_DVH1;
extern const GUID MFVideoFormat_DVSD;
extern const GUID MFVideoFormat_DVSL;
extern const GUID MFVideoFormat_H264;
extern const GUID MFVideoFormat_I420;
extern const GUID MFVideoFormat_IYUV;
extern const GUID MFVideoFormat_M4S2;
// A compressed format, so frame size does not determine sample size; samples vary from frame to
// frame.
extern const GUID MFVideoFormat_MJPG;
extern const GUID MFVideoFormat_MP43;
extern const GUID MFVideoFormat_MP4S;
extern const GUID MFVideoFormat_MP4V;
extern const GUID MFVideoFormat_MPG1;
extern const GUID MFVideoFormat_MSS1;
extern const GUID MFVideoFormat_MSS2;
extern const GUID MFVideoFormat_NV11;
// A full-resolution Y plane followed by one interleaved UV plane at half resolution each way, 12
// bits per pixel: a 640x480 frame is 640*480*3/2 = 460800 bytes.
extern const GUID MFVideoFormat_NV12;
extern const GUID MFVideoFormat_P010;
extern const GUID MFVideoFormat_P016;
extern const GUID MFVideoFormat_P210;
extern const GUID MFVideoFormat_P216;
extern const GUID MFVideoFormat_RGB24;
// Four bytes per pixel: a 640x480 frame is 1228800 bytes.
extern const GUID MFVideoFormat_RGB32;
extern const GUID MFVideoFormat_RGB555;
extern const GUID MFVideoFormat_RGB565;
extern const GUID MFVideoFormat_RGB8;
extern const GUID MFVideoFormat_UYVY;
extern const GUID MFVideoFormat_v210;
extern const GUID MFVideoFormat_v410;
extern const GUID MFVideoFormat_WMV1;
extern const GUID MFVideoFormat_WMV2;
extern const GUID MFVideoFormat_WMV3;
extern const GUID MFVideoFormat_WVC1;
extern const GUID MFVideoFormat_Y210;
extern const GUID MFVideoFormat_Y216;
extern const GUID MFVideoFormat_Y410;
extern const GUID MFVideoFormat_Y416;
extern const GUID MFVideoFormat_Y41P;
extern const GUID MFVideoFormat_Y41T;
// Packed 4:2:2 at two bytes per pixel: a 640x480 frame is 614400 bytes.
extern const GUID MFVideoFormat_YUY2;
extern const GUID MFVideoFormat_YV12;
extern const GUID MFVideoFormat_YVYU;

// Audio subtypes: the wave format tag on the same base.
extern const GUID MFAudioFormat_PCM;
// Each sample is a 32-bit IEEE float, so block alignment is 4 bytes per channel.
extern const GUID MFAudioFormat_Float;
extern const GUID MFAudioFormat_DTS;
extern const GUID MFAudioFormat_Dolby_AC3_SPDIF;
extern const GUID MFAudioFormat_DRM;
extern const GUID MFAudioFormat_WMAudioV8;
extern const GUID MFAudioFormat_WMAudioV9;
extern const GUID MFAudioFormat_WMAudio_Lossless;
extern const GUID MFAudioFormat_WMASPDIF;
extern const GUID MFAudioFormat_MSP1;
extern const GUID MFAudioFormat_MP3;
extern const GUID MFAudioFormat_MPEG;
extern const GUID MFAudioFormat_AAC;
extern const GUID MFAudioFormat_ADTS;
