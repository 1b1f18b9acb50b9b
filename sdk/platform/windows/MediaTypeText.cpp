// The text form of a media type and the stream format read back from it.
#include "MediaTypeText.h"

#include <cstdint>

#include <mfapi.h>

#include "Logger.h"
#include "MFGuidName.h"
#include "WideToUtf8.h"

namespace {

// Counted in wide characters including the terminator; a longer string shows as "<Too Long>"
// rather than being cut.
constexpr UINT32 kStringBufferLength = 200;
constexpr HRESULT kBufferTooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// Known constants give their name; anything else falls back to the braced form, whose
// COM-allocated text is copied and then freed, or empty text if conversion fails.
std::wstring GuidText(const GUID& guid) {
  const wchar_t* name = GetMFGuidName(guid);
  if (name != nullptr) return name;
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(guid, &text))) return std::wstring();
  std::wstring result(text);
  CoTaskMemFree(text);
  return result;
}

// Packed UINT64 attributes hold two 32-bit halves, e.g. a 1920x1080 frame size is (1920 << 32) |
// 1080, shown as "W:1920 H: 1080", and a 30/1 rate as "30/1".
std::wstring High(UINT64 value) { return std::to_wstring(static_cast<UINT32>(value >> 32)); }
std::wstring Low(UINT64 value) { return std::to_wstring(static_cast<UINT32>(value)); }

std::wstring Uint64Text(const GUID& key, UINT64 value) {
  if (key == MF_MT_FRAME_SIZE) return L"W:" + High(value) + L" H: " + Low(value);
  if (key == MF_MT_FRAME_RATE) return High(value) + L"/" + Low(value);
  if (key == MF_MT_PIXEL_ASPECT_RATIO) return High(value) + L":" + Low(value);
  return std::to_wstring(value);
}

std::wstring StringText(IMFMediaType* type, const GUID& key) {
  wchar_t buffer[kStringBufferLength] = {};
  // Any other failure leaves the zeroed buffer, which reads as empty text.
  if (type->GetString(key, buffer, kStringBufferLength, nullptr) == kBufferTooSmall) return L"<Too Long>";
  return buffer;
}

std::wstring ValueText(IMFMediaType* type, const GUID& key, const PROPVARIANT& value) {
  MF_ATTRIBUTE_TYPE kind{};
  // The kind comes from the store by key, not from the PROPVARIANT's own tag, and selects which
  // union member is read.
  if (FAILED(type->GetItemType(key, &kind))) return std::wstring();
  switch (kind) {
    case MF_ATTRIBUTE_UINT32: return std::to_wstring(value.ulVal);
    case MF_ATTRIBUTE_UINT64: return Uint64Text(key, value.uhVal.QuadPart);
    case MF_ATTRIBUTE_DOUBLE: return std::to_wstring(value.dblVal);  // "%f"
    case MF_ATTRIBUTE_GUID: return GuidText(*value.puuid);
    case MF_ATTRIBUTE_STRING: return StringText(type, key);
    case MF_ATTRIBUTE_BLOB: return L"<BLOB>";
    case MF_ATTRIBUTE_IUNKNOWN: return L"<UNK>";
  }
  return std::wstring();
}

std::wstring MajorTypeText(IMFMediaType* type) {
  GUID major = GUID_NULL;
  // The result is ignored; a failed call leaves GUID_NULL, and any GUID without a known name gives
  // "Other: ".
  type->GetMajorType(&major);
  const wchar_t* name = GetMFGuidName(major);
  return name == nullptr ? L"Other: " : std::wstring(name) + L": ";
}

// The text after "<name>=" up to the next "," or the end.
std::wstring AttributeValue(const std::wstring& text, const std::wstring& name) {
  const std::wstring marker = name + L"=";
  const std::size_t found = text.find(marker);
  if (found == std::wstring::npos) return std::wstring();
  const std::size_t start = found + marker.size();
  // Without a later comma, find returns npos and the huge count makes substr take the rest;
  // normally every value ends at the ", " written after it.
  return text.substr(start, text.find(L',', start) - start);
}

ZK_IMAGE_FORMAT FormatOfSubtype(const std::wstring& subtype) {
  if (subtype == L"MFVideoFormat_UYVY") return ZK_IMAGE_FORMAT_UYVY;
  if (subtype == L"MFVideoFormat_YUY2") return ZK_IMAGE_FORMAT_YUY2;
  if (subtype == L"MFVideoFormat_NV12") return ZK_IMAGE_FORMAT_NV12;
  if (subtype == L"MFVideoFormat_MJPG") return ZK_IMAGE_FORMAT_MJPG;
  return ZK_IMAGE_FORMAT_NONE;
}

}  // namespace

std::wstring MediaTypeToString(IMFMediaType* type) {
  if (type == nullptr) return L"<NULL>";
  std::wstring text = MajorTypeText(type);
  UINT32 count = 0;
  type->GetCount(&count);
  for (UINT32 i = 0; i < count; ++i) {
    GUID key = GUID_NULL;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(type->GetItemByIndex(i, &key, &value))) continue;
    // Every entry, the last included, ends with ", ", which gives AttributeValue a terminator for
    // each value.
    text += GuidText(key) + L"=" + ValueText(type, key, value) + L", ";
    PropVariantClear(&value);
  }
  return text;
}

ZkFormat ParseZrFormatInfo(std::wstring text) {
  const std::wstring size = AttributeValue(text, L"MF_MT_FRAME_SIZE");
  LogTraceAt("ParseZrFormatInfo", "MF_MT_FRAME_SIZE: {}", WideToUtf8(size));
  const std::wstring rate = AttributeValue(text, L"MF_MT_FRAME_RATE");
  LogTraceAt("ParseZrFormatInfo", "MF_MT_FRAME_RATE: {}", WideToUtf8(rate));
  const std::wstring subtype = AttributeValue(text, L"MF_MT_SUBTYPE");
  LogTraceAt("ParseZrFormatInfo", "MF_MT_SUBTYPE: {}", WideToUtf8(subtype));

  // "W:<width> H: <height>"; the positions wrap harmlessly when a marker is missing, and stoi then fails.
  const std::wstring widthText = size.substr(size.find(L"W:") + 2, size.find(L" H") - size.find(L'W') - 2);
  // The size text has no '\n', so the height runs to its end: "W:1920 H: 1080" gives width text
  // "1920" (start 2, length 6 - 0 - 2) and height text " 1080", whose leading space std::stoi
  // skips.
  const std::size_t heightStart = size.find(L"H:") + 2;
  const std::wstring heightText = size.substr(heightStart, size.find(L'\n', heightStart) - heightStart);
  // "30/1" gives 30 and "30000/1001" gives 29 by integer division; without a slash the denominator
  // text is empty and std::stoi throws.
  const std::size_t slash = rate.find(L'/');
  const std::wstring numeratorText = rate.substr(0, slash);
  const std::wstring denominatorText = slash == std::wstring::npos ? std::wstring() : rate.substr(slash + 1);

  const int width = std::stoi(widthText);
  const int height = std::stoi(heightText);
  const int numerator = std::stoi(numeratorText);
  const int denominator = std::stoi(denominatorText);
  // A zero denominator gives rate 0; 64-bit division keeps INT_MIN / -1 defined.
  const int64_t framerate = denominator == 0 ? 0 : static_cast<int64_t>(numerator) / denominator;

  ZkFormat format{};
  // Narrowing keeps the value modulo 65536, so negative or oversized numbers wrap instead of
  // failing.
  format.width = static_cast<uint16_t>(width);
  format.height = static_cast<uint16_t>(height);
  format.framerate = static_cast<uint16_t>(framerate);
  // Only four subtype names are recognised; any other subtype gives ZK_IMAGE_FORMAT_NONE.
  format.format = FormatOfSubtype(subtype);
  return format;
}
