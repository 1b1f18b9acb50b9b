// Boot-data headers as channel maps, and the methods that read them from files.
#include <cstring>

#include "ChannelReplies.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

// Builds a map entry by entry, in order.
class HeaderMap {
 public:
  // u8 and u16 zero-extended; u32 as the same bits in an int32.
  HeaderMap& Integer(const char* key, uint32_t value) { return Add(key, EncodableValue(static_cast<int32_t>(value))); }
  // Up to the first NUL, at most the field's size.
  template <std::size_t N>
  HeaderMap& Text(const char* key, const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its end without a NUL gives all N bytes, which then
    // pass through ValidUtf8.
    return Add(key, EncodableValue(ValidUtf8(std::string(field, strnlen(field, N)))));
  }
  // Two lowercase hex digits per byte.
  template <std::size_t N>
  HeaderMap& Hex(const char* key, const uint8_t (&field)[N]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // High nibble first: byte 0x3A gives kDigits[3] and kDigits[10], so "3a", and an N-byte field
    // gives 2N characters.
    for (uint8_t byte : field) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
    }
    return Add(key, EncodableValue(std::move(text)));
  }
  HeaderMap& Add(const char* key, EncodableValue value) {
    // emplace leaves an existing key untouched, so a repeated key keeps its first value.
    map_.emplace(EncodableValue(key), std::move(value));
    return *this;
  }
  // Moves the map out, so call it once, at the end of a chain.
  EncodableMap Take() { return std::move(map_); }

 private:
  // A std::map keyed by EncodableValue, so entries sort by key rather than staying in the order
  // they were added.
  EncodableMap map_;
};

// A header read from the file the whole argument names.
template <class Header>
void ReplyHeaderFromFile(flutter::MethodResult<EncodableValue>& reply, const EncodableValue* arguments,
                         const std::string& failureText, int (*read)(std::string, std::unique_ptr<Header>&),
                         EncodableMap (*toMap)(const Header&)) {
  // Any std::exception from the reader or the map builder ends as the failure reply.
  try {
    // A null or non-string argument throws, and the catch turns it into the failure reply.
    const auto* path = arguments == nullptr ? nullptr : std::get_if<std::string>(arguments);
    if (path == nullptr) throw std::invalid_argument("imgPath must be a string");
    std::unique_ptr<Header> header;
    const int result = read(*path, header);
    // A read that returns 0 but leaves the header empty also gets the error, with 0 as its
    // details.
    if (result != 0 || !header) {
      reply.Error(kSdkErrorCode, failureText, EncodableValue(result));
    } else {
      reply.Success(EncodableValue(toMap(*header)));
    }
  } catch (const std::exception& error) {
    ReplyException(reply, failureText, error);
  }
}

}  // namespace

// V2 and V3 differ only in the reader and the map builder passed to ReplyHeaderFromFile.
void ZelkorSDKPluginImpl::handleGetBootdataHeaderV2FromFile(const MethodCall& call, MethodResultPtr result) {
  ReplyHeaderFromFile(*result, call.arguments(), "Failed to get BootdataHeaderV2 from file",
                      ZkGetBootdataHeaderV2FromFile, ZkHeaderV2ToEncodableMap);
}

void ZelkorSDKPluginImpl::handleGetBootdataHeaderV3FromFile(const MethodCall& call, MethodResultPtr result) {
  ReplyHeaderFromFile(*result, call.arguments(), "Failed to get BootdataHeaderV3 from file",
                      ZkGetBootdataHeaderV3FromFile, ZkHeaderV3ToEncodableMap);
}

// Integer sends each value as int32, so a field of 0xFFFFFFFF arrives as -1.
EncodableMap ZelkorSDKPluginImpl::ZkHeaderV2ToEncodableMap(const ZkHeaderV2& header) {
  return HeaderMap()
      .Integer("headerVersion", header.headerVersion)
      .Integer("contentOffset", header.contentOffset)
      .Text("productName", header.productName)
      .Integer("productVersion", header.productVersion)
      .Text("headInfo", header.headInfo)
      .Integer("lensVersion", header.lensVersion)
      .Integer("contentVersion", header.contentVersion)
      .Integer("contentChecksum", header.contentChecksum)
      .Integer("contentLen", header.contentLen)
      .Integer("pllBootdataLen", header.pllBootdataLen)
      .Take();
}

// Hex gives the fuse and lens ids as lowercase hex text, and the record date and time go out as
// six separate integers.
EncodableMap ZelkorSDKPluginImpl::ZkHeaderV3ToEncodableMap(const ZkHeaderV3& header) {
  // The two firmware-version elements go out as a list of ints, element 0 first.
  const EncodableList hbFwVersion{EncodableValue(static_cast<int32_t>(header.hbFwVersion[0])),
                                  EncodableValue(static_cast<int32_t>(header.hbFwVersion[1]))};
  return HeaderMap()
      .Integer("headerVersion", header.headerVersion)
      .Integer("contentOffset", header.contentOffset)
      .Integer("sensorType", header.sensorType)
      .Hex("sensorFuseId", header.sensorFuseId)
      .Text("productName", header.productName)
      .Hex("lensId", header.lensId)
      .Integer("fixChecksum", header.fixChecksum)
      .Add("hbFwVersion", EncodableValue(hbFwVersion))
      .Integer("vendorFwVersion", header.vendorFwVersion)
      .Integer("customNumber", header.customNumber)
      .Integer("recordYear", header.recordYear)
      .Integer("recordMonth", header.recordMonth)
      .Integer("recordDay", header.recordDay)
      .Integer("recordHour", header.recordHour)
      .Integer("recordMinute", header.recordMinute)
      .Integer("recordSecond", header.recordSecond)
      .Integer("mipiDatarate", header.mipiDatarate)
      .Integer("contentLen", header.contentLen)
      .Integer("contentChecksum", header.contentChecksum)
      .Integer("totalChecksum", header.totalChecksum)
      .Take();
}

}  // namespace zelkorsdk
