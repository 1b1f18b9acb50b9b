// The standard codec against golden bytes written from the published layout, round trips of every type, and
// malformed input.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>
#include <winsim/HostApp.h>

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;
namespace dart = winsim::dart;

// Parts are appended in the order given, building a message from a header and a payload.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The bytes carry no terminator, matching the codec's sized UTF-8 text.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Both codecs are process-wide instances, shared by every test here.
const flutter::StandardMessageCodec& Messages() { return flutter::StandardMessageCodec::GetInstance(); }
const flutter::StandardMethodCodec& Methods() { return flutter::StandardMethodCodec::GetInstance(); }

struct Golden {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// The four long strings sit on either side of the lengths where the size prefix grows, from one
// byte to three and from three to five, as their golden headers show.
std::vector<Golden> GoldenValues() {
  const std::string s253(253, 'a');
  const std::string s254(254, 'b');
  const std::string s65535(65535, 'c');
  const std::string s65536(65536, 'd');
  // Multi-byte numbers in these rows are little-endian, e.g. int32 0x12345678 is written as 78 56
  // 34 12.
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32", EncodableValue(int32_t{0x12345678}), {0x03, 0x78, 0x56, 0x34, 0x12}},
      {"int32_negative", EncodableValue(int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64", EncodableValue(int64_t{0x1234567890abcdef}), {0x04, 0xef, 0xcd, 0xab, 0x90, 0x78, 0x56, 0x34, 0x12}},
      {"int64_2_31", EncodableValue(int64_t{2147483648}), {0x04, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {"double_pi",
       EncodableValue(std::numbers::pi),
       {0x06, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x2d, 0x44, 0x54, 0xfb, 0x21, 0x09, 0x40}},
      {"string", EncodableValue("hello world"), Concat({{0x07, 0x0b}, Text("hello world")})},
      {"string_empty", EncodableValue(""), {0x07, 0x00}},
      {"string_253", EncodableValue(s253), Concat({{0x07, 0xfd}, Text(s253)})},
      {"string_254", EncodableValue(s254), Concat({{0x07, 0xfe, 0xfe, 0x00}, Text(s254)})},
      {"string_65535", EncodableValue(s65535), Concat({{0x07, 0xfe, 0xff, 0xff}, Text(s65535)})},
      {"string_65536", EncodableValue(s65536), Concat({{0x07, 0xff, 0x00, 0x00, 0x01, 0x00}, Text(s65536)})},
      {"uint8list", EncodableValue(Bytes{1, 2, 3}), {0x08, 0x03, 0x01, 0x02, 0x03}},
      {"int32list",
       EncodableValue(std::vector<int32_t>{0x12345678, -1, 0}),
       {0x09, 0x03, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00}},
      {"int32list_empty", EncodableValue(std::vector<int32_t>{}), {0x09, 0x00, 0x00, 0x00}},
      {"int64list",
       EncodableValue(std::vector<int64_t>{-1}),
       {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"float64list",
       EncodableValue(std::vector<double>{1.5}),
       {0x0b, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f}},
      {"float32list",
       EncodableValue(std::vector<float>{1.5f, -2.0f}),
       {0x0e, 0x02, 0, 0, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0}},
      {"list_empty", EncodableValue(EncodableList{}), {0x0c, 0x00}},
      {"list",
       EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
       {0x0c, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 0x61}},
      // The double's padding counts from the message's first byte: 3 bytes in, 5 zeros follow.
      {"list_double",
       EncodableValue(EncodableList{EncodableValue(1.5)}),
       {0x0c, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f}},
      {"map",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}}),
       {0x0d, 0x01, 0x07, 0x01, 0x61, 0x03, 0x01, 0x00, 0x00, 0x00}},
  };
}

class GoldenValueTest : public testing::TestWithParam<Golden> {};

// Any mismatch prints both byte vectors, since EncodeMessage's result is dereferenced and compared
// whole.
TEST_P(GoldenValueTest, EncodesToTheBytes) { EXPECT_EQ(*Messages().EncodeMessage(GetParam().value), GetParam().bytes); }

TEST_P(GoldenValueTest, DecodesFromTheBytes) {
  const std::unique_ptr<EncodableValue> decoded = Messages().DecodeMessage(GetParam().bytes);
  ASSERT_NE(decoded, nullptr);
  // ToText renders the decoded value readably when the comparison fails.
  EXPECT_EQ(*decoded, GetParam().value) << winsim::ToText(*decoded);
}

// Every shorter prefix of a golden message is a truncation.
TEST_P(GoldenValueTest, RefusesEveryTruncation) {
  const Bytes& bytes = GetParam().bytes;
  // Every size below 64 is tried, then steps of size / 7; string_65536's 65542 bytes thus need
  // about seven extra decodes and not 65478.
  for (size_t size = 0; size < bytes.size(); size += (size < 64 ? 1 : bytes.size() / 7)) {
    EXPECT_EQ(Messages().DecodeMessage(bytes.data(), size), nullptr) << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, GoldenValueTest, testing::ValuesIn(GoldenValues()),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of type 5 carries its digits as sized text and decodes to a plain string, not to a
// number.
TEST(StandardCodecTest, ReadsLargeIntegersAsText) {
  const std::unique_ptr<EncodableValue> decoded = Messages().DecodeMessage(Bytes{0x05, 0x02, '4', '2'});
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, EncodableValue("42"));
}

TEST(StandardCodecTest, DartIntegersAreInt32UntilTheyDoNotFit) {
  // dart::Int chooses int32 for values from -2^31 to 2^31 - 1 and int64 just beyond either end.
  EXPECT_TRUE(std::holds_alternative<int32_t>(dart::Int(2147483647)));
  EXPECT_TRUE(std::holds_alternative<int32_t>(dart::Int(-2147483648LL)));
  EXPECT_TRUE(std::holds_alternative<int64_t>(dart::Int(2147483648LL)));
  EXPECT_TRUE(std::holds_alternative<int64_t>(dart::Int(-2147483649LL)));
  const std::unique_ptr<EncodableValue> decoded =
      Messages().DecodeMessage(*Messages().EncodeMessage(dart::Int(1LL << 40)));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::get<int64_t>(*decoded), 1LL << 40);
}

TEST(StandardCodecTest, RoundTripsEveryTypeNested) {
  // Keys are not all strings (an int, a double, a list), and the text spans 2-, 3- and 4-byte
  // UTF-8 sequences, so the round trip covers every variant and the full range of key types.
  const EncodableValue every = dart::Map({
      {dart::String("null"), dart::Null()},
      {dart::String("bools"), dart::List({dart::Bool(true), dart::Bool(false)})},
      {dart::Int(7), dart::Int(-(1LL << 40))},
      {dart::Double(0.25), dart::Double(-1e300)},
      {dart::String("text"), dart::String("ü€𝄞")},
      {dart::String("bytes"), dart::Bytes(Bytes(300, 0xAB))},
      {dart::String("typed"), dart::List({dart::Int32List({1, -1}), dart::Int64List({1LL << 50}),
                                          dart::Float32List({0.5f}), dart::Float64List({2.5, -0.0})})},
      {dart::List({dart::Int(1)}), dart::Map({{dart::Null(), dart::List({})}})},
  });
  const Bytes bytes = *Messages().EncodeMessage(every);
  const std::unique_ptr<EncodableValue> decoded = Messages().DecodeMessage(bytes);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, every);
  // An odd offset before a double still pads to a multiple of 8 from the message's start.
  const Bytes shifted = *Messages().EncodeMessage(dart::List({dart::Bool(true), dart::Double(1.0)}));
  // 2 list header bytes + 1 for true + 1 for the double's type = 4, then 4 bytes of padding to
  // reach 8, and the 8-byte double, total 16.
  EXPECT_EQ(shifted.size(), 16u);
}

struct Malformed {
  const char* name;
  Bytes bytes;
};

class MalformedTest : public testing::TestWithParam<Malformed> {};

// The method decoder must refuse the same bytes, since it reads its name and arguments with the
// same value reader.
TEST_P(MalformedTest, IsRefused) {
  EXPECT_EQ(Messages().DecodeMessage(GetParam().bytes), nullptr);
  EXPECT_EQ(Methods().DecodeMethodCall(GetParam().bytes), nullptr);
}

// Each level is a one-element list, innermost null: a depth of d gives 2d + 1 bytes and d nested
// lists.
Bytes Nested(size_t depth) {
  Bytes bytes;
  for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x0c, 0x01});
  bytes.push_back(0x00);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Input, MalformedTest,
    testing::Values(Malformed{"empty", {}}, Malformed{"unknown_type_15", {0x0f}}, Malformed{"unknown_type_255", {0xff}},
                    Malformed{"string_past_end", {0x07, 0x05, 'a', 'b'}},
                    Malformed{"string_size_uint32_past_end", {0x07, 0xff, 0xff, 0xff, 0xff, 0x7f, 'a'}},
                    Malformed{"list_count_past_end", {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}},
                    Malformed{"map_count_past_end", {0x0d, 0x02, 0x00, 0x00, 0x00}},
                    Malformed{"int64list_past_end", {0x0a, 0xfe, 0xff, 0xff, 0, 0, 0, 0}},
                    Malformed{"size_cut", {0x07, 0xfe, 0x01}}, Malformed{"padding_cut", {0x0c, 0x01, 0x06, 0, 0}},
                    Malformed{"trailing_byte", {0x00, 0x00, 0x00}},
                    Malformed{"too_deep", Nested(flutter::StandardMessageCodec::kMaxDepth + 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardCodecTest, AcceptsNestingUpToTheLimit) {
  // Exactly kMaxDepth levels decode, so too_deep marks the limit precisely.
  EXPECT_NE(Messages().DecodeMessage(Nested(flutter::StandardMessageCodec::kMaxDepth)), nullptr);
}

TEST(StandardMethodCodecTest, EncodesAndDecodesACall) {
  // A call encodes as its name, a string value, followed directly by the arguments value.
  const Bytes golden = Concat({{0x07, 0x0a}, Text("openCamera"), {0x03, 0x01, 0x00, 0x00, 0x00}});
  const flutter::MethodCall<> call("openCamera", std::make_unique<EncodableValue>(1));
  EXPECT_EQ(*Methods().EncodeMethodCall(call), golden);
  const std::unique_ptr<flutter::MethodCall<>> decoded = Methods().DecodeMethodCall(golden);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "openCamera");
  ASSERT_NE(decoded->arguments(), nullptr);
  EXPECT_EQ(*decoded->arguments(), EncodableValue(1));
  // Alignment of a double argument counts from the call's first byte: "a" takes 3 bytes, the type byte 1.
  const flutter::MethodCall<> withDouble("a", std::make_unique<EncodableValue>(1.5));
  EXPECT_EQ(*Methods().EncodeMethodCall(withDouble),
            (Bytes{0x07, 0x01, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f}));
}

TEST(StandardMethodCodecTest, RefusesACallWhoseNameIsNoString) {
  // The first input has an int where the name belongs; the second has a name but no arguments
  // value.
  EXPECT_EQ(Methods().DecodeMethodCall(Bytes{0x03, 0x01, 0, 0, 0, 0x00}), nullptr);
  EXPECT_EQ(Methods().DecodeMethodCall(Bytes{0x07, 0x01, 'a'}), nullptr);  // no arguments value
}

struct GoldenEnvelope {
  const char* name;
  // `encode` is a function because the encoders take pointers to values that must stay alive until
  // each call returns.
  std::function<std::unique_ptr<Bytes>()> encode;
  Bytes bytes;
  std::string decoded;  // the reply as the application reads it
};

std::vector<GoldenEnvelope> GoldenEnvelopes() {
  return {
      {"success_null", [] { return Methods().EncodeSuccessEnvelope(); }, {0x00, 0x00}, "Success(null)"},
      {"success_42",
       [] {
         const EncodableValue v(42);
         return Methods().EncodeSuccessEnvelope(&v);
       },
       {0x00, 0x03, 0x2a, 0x00, 0x00, 0x00},
       "Success(42)"},
      {"success_1_5",
       [] {
         const EncodableValue v(1.5);
         return Methods().EncodeSuccessEnvelope(&v);
       },
       {0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f},
       "Success(1.5)"},
      {"error_null_null", [] { return Methods().EncodeErrorEnvelope("errorCode"); },
       Concat({{0x01, 0x07, 0x09}, Text("errorCode"), {0x00, 0x00}}), "Error(errorCode, , null)"},
      {"error_handle", [] { return Methods().EncodeErrorEnvelope("INVALID_HANDLE", "Camera handle not found"); },
       Concat({{0x01, 0x07, 0x0e}, Text("INVALID_HANDLE"), {0x07, 0x17}, Text("Camera handle not found"), {0x00}}),
       "Error(INVALID_HANDLE, Camera handle not found, null)"},
      {"error_details",
       [] {
         const EncodableValue d(-1);
         return Methods().EncodeErrorEnvelope("E", "m", &d);
       },
       {0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x03, 0xff, 0xff, 0xff, 0xff},
       "Error(E, m, -1)"},
  };
}

class GoldenEnvelopeTest : public testing::TestWithParam<GoldenEnvelope> {};

TEST_P(GoldenEnvelopeTest, EncodesToTheBytes) { EXPECT_EQ(*GetParam().encode(), GetParam().bytes); }

TEST_P(GoldenEnvelopeTest, DecodesAsTheApplicationReadsIt) {
  std::string seen;
  flutter::MethodResultFunctions<> result(
      [&](const EncodableValue* value) { seen = "Success(" + winsim::ToText(*value) + ")"; },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        // "none" appears only for a null details pointer; every golden row expects "null", so the
        // decoder always passes a null value.
        seen = "Error(" + code + ", " + message + ", " + (details ? winsim::ToText(*details) : "none") + ")";
      },
      [&] { seen = "NotImplemented"; });
  const Bytes& bytes = GetParam().bytes;
  EXPECT_TRUE(Methods().DecodeAndProcessResponseEnvelope(bytes.data(), bytes.size(), &result));
  EXPECT_EQ(seen, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Layout, GoldenEnvelopeTest, testing::ValuesIn(GoldenEnvelopes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMethodCodecTest, AnEmptyReplyIsNotImplementedAndBadEnvelopesAreRefused) {
  bool notImplemented = false;
  flutter::MethodResultFunctions<> result(nullptr, nullptr, [&] { notImplemented = true; });
  // An empty reply is accepted and routed to the not-implemented handler, the only one given here.
  EXPECT_TRUE(Methods().DecodeAndProcessResponseEnvelope(nullptr, 0, &result));
  EXPECT_TRUE(notImplemented);
  // In order: an unknown envelope tag, a success with no value, a success followed by extra bytes,
  // then three malformed errors.
  const std::vector<Bytes> bad = {{0x02, 0x00},
                                  {0x00},
                                  {0x00, 0x00, 0x00},
                                  {0x01, 0x03, 0x01, 0, 0, 0, 0x00, 0x00},          // code not a string
                                  {0x01, 0x07, 0x01, 'E', 0x03, 1, 0, 0, 0, 0x00},  // message not a string
                                  {0x01, 0x07, 0x01, 'E', 0x00}};                   // details missing
  for (const Bytes& envelope : bad) {
    // A null result is passed, so each bad envelope has to be refused before any handler is
    // reached.
    EXPECT_FALSE(Methods().DecodeAndProcessResponseEnvelope(envelope.data(), envelope.size(), nullptr))
        << winsim::ToText(EncodableValue(envelope));
  }
}

}  // namespace
