// The Media Foundation subset: attribute stores, media types, device enumeration, activation and identifiers.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <testsupport/SimWorld.h>
#include <windows.h>
#include <winsim/ComObject.h>
#include <winsim/World.h>

#include "MediaSource.h"
#include <winsim/MediaTypeObject.h>

namespace {

// Table rows print as their names.
template <class Row>
requires requires(const Row& row) { row.name; }
// GoogleTest finds this PrintTo for a parameter by argument-dependent lookup. The requires clause
// limits it to row structs with a name member, so failure messages show the row's name instead of
// its raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Holds one reference and releases it at the end of the test.
template <class T>
class Held {
 public:
  Held() = default;
  // Takes over a reference the caller already owns and adds none of its own.
  explicit Held(T* object) : object_(object) {}
  // Copying is deleted and no move is declared, so a Held can only be returned as a prvalue, as
  // NewAttributes does, which relies on guaranteed copy elision.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Releases only a non-null pointer, so an empty Held, or one whose Out slot was never filled,
  // ends without any call.
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  // Out does not release what is already held, so fill it only while the holder is empty.
  T** Out() { return &object_; }
  T* operator->() const { return object_; }
  T* Get() const { return object_; }

 private:
  T* object_ = nullptr;
};

// Counts its own destruction, to see who holds references.
class Probe final : public winsim::ComObject<IUnknown> {
 public:
  // Keeps a reference to the caller's flag, which must outlive the probe; each test declares it
  // before any holder of the probe.
  explicit Probe(bool& destroyed) : destroyed_(destroyed) {}

 protected:
  bool Answers(REFIID) const override { return false; }

 private:
  // The destructor is private, so the probe ends only through its final Release, and that is what
  // sets the flag the tests check.
  ~Probe() override { destroyed_ = true; }
  bool& destroyed_;
};

// Three distinct keys that differ only in their first field; the tests use them as plain store
// keys with no meaning of their own.
const GUID kKeyA = {0xA0000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kKeyB = {0xA0000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kKeyC = {0xA0000003, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string Text(const GUID& guid) {
  wchar_t text[39];
  // StringFromGUID2 writes the 38-character braced form plus a terminator into the 39-slot buffer.
  // The string is then built from the first 38 wide characters, narrowing each one, which works
  // because braces, hex digits and dashes are all ASCII.
  StringFromGUID2(guid, text, 39);
  return std::string(text, text + 38);
}

// Reads the keys in the store's index order, passing a null value pointer so only keys are
// fetched; the order matters because several tests compare the result against an ordered vector.
std::vector<GUID> Keys(IMFAttributes* attributes) {
  UINT32 count = 0;
  attributes->GetCount(&count);
  std::vector<GUID> keys(count);
  for (UINT32 i = 0; i < count; ++i) EXPECT_EQ(attributes->GetItemByIndex(i, &keys[i], nullptr), S_OK);
  return keys;
}

// A failed creation is recorded as a test failure and still yields a Held, one holding null.
Held<IMFAttributes> NewAttributes() {
  IMFAttributes* attributes = nullptr;
  EXPECT_EQ(MFCreateAttributes(&attributes, 4), S_OK);
  return Held<IMFAttributes>(attributes);
}

// ---- typed values: each getter answers exactly the type it was set as ----

struct TypedRow {
  const char* name;
  // Stores one value under kKeyA through the typed setter this row tests.
  std::function<HRESULT(IMFAttributes*)> set;
  MF_ATTRIBUTE_TYPE type;
  // Checks the value as GetItemByIndex and GetItem return it inside a PROPVARIANT.
  std::function<void(const PROPVARIANT&)> expectVariant;
};

const UINT8 kBlob[] = {9, 8, 7};

// The UINT64 row packs two 32-bit halves, 1920 in the high word and 1080 in the low, the same
// packing the frame-size checks use below. The string row includes a non-ASCII character to check
// that wide text survives the round trip.
const TypedRow kTypedRows[] = {
    {"UINT32", [](IMFAttributes* a) { return a->SetUINT32(kKeyA, 0xFFFFFFF0u); }, MF_ATTRIBUTE_UINT32,
     [](const PROPVARIANT& v) { EXPECT_EQ(v.ulVal, 0xFFFFFFF0u); }},
    {"UINT64", [](IMFAttributes* a) { return a->SetUINT64(kKeyA, 1920ull << 32 | 1080); }, MF_ATTRIBUTE_UINT64,
     [](const PROPVARIANT& v) { EXPECT_EQ(v.uhVal.QuadPart, 1920ull << 32 | 1080); }},
    {"DOUBLE", [](IMFAttributes* a) { return a->SetDouble(kKeyA, 2.5); }, MF_ATTRIBUTE_DOUBLE,
     [](const PROPVARIANT& v) { EXPECT_EQ(v.dblVal, 2.5); }},
    {"GUID", [](IMFAttributes* a) { return a->SetGUID(kKeyA, MFVideoFormat_NV12); }, MF_ATTRIBUTE_GUID,
     [](const PROPVARIANT& v) { EXPECT_EQ(*v.puuid, MFVideoFormat_NV12); }},
    {"STRING", [](IMFAttributes* a) { return a->SetString(kKeyA, L"Cam\u00e9ra"); }, MF_ATTRIBUTE_STRING,
     [](const PROPVARIANT& v) { EXPECT_EQ(std::wstring(v.pwszVal), L"Cam\u00e9ra"); }},
    {"BLOB", [](IMFAttributes* a) { return a->SetBlob(kKeyA, kBlob, sizeof kBlob); }, MF_ATTRIBUTE_BLOB,
     [](const PROPVARIANT& v) {
       // Rebuilds the counted byte array from the variant so that all three bytes are compared in
       // order.
       EXPECT_EQ(std::vector<UINT8>(v.caub.pElems, v.caub.pElems + v.caub.cElems), std::vector<UINT8>({9, 8, 7}));
     }},
};

class TypedValue : public testing::TestWithParam<TypedRow> {};

TEST_P(TypedValue, OnlyItsOwnGetterReadsItAndTheVariantCarriesIt) {
  Held<IMFAttributes> attributes = NewAttributes();
  ASSERT_EQ(GetParam().set(attributes.Get()), S_OK);

  MF_ATTRIBUTE_TYPE type{};
  ASSERT_EQ(attributes->GetItemType(kKeyA, &type), S_OK);
  EXPECT_EQ(type, GetParam().type);

  UINT32 u32;
  UINT64 u64;
  double d;
  GUID g;
  UINT32 length;
  UINT32 size;
  // All six getters run while the array is built, each against the same key; their output
  // variables are never read, since only the returned codes matter.
  const std::pair<MF_ATTRIBUTE_TYPE, HRESULT> getters[] = {
      {MF_ATTRIBUTE_UINT32, attributes->GetUINT32(kKeyA, &u32)},
      {MF_ATTRIBUTE_UINT64, attributes->GetUINT64(kKeyA, &u64)},
      {MF_ATTRIBUTE_DOUBLE, attributes->GetDouble(kKeyA, &d)},
      {MF_ATTRIBUTE_GUID, attributes->GetGUID(kKeyA, &g)},
      {MF_ATTRIBUTE_STRING, attributes->GetStringLength(kKeyA, &length)},
      {MF_ATTRIBUTE_BLOB, attributes->GetBlobSize(kKeyA, &size)},
  };
  for (const auto& [getterType, result] : getters) {
    // Exactly one getter, the one matching the set type, should succeed; every other getter must
    // refuse with MF_E_INVALIDTYPE instead of converting the value.
    EXPECT_EQ(result, getterType == GetParam().type ? S_OK : MF_E_INVALIDTYPE) << "getter of type " << getterType;
  }

  GUID key{};
  PROPVARIANT value;
  PropVariantInit(&value);
  ASSERT_EQ(attributes->GetItemByIndex(0, &key, &value), S_OK);
  EXPECT_EQ(key, kKeyA);
  // The variant tag can be compared to the attribute type directly because MF_ATTRIBUTE_TYPE
  // values are defined equal to the matching VARTYPE values.
  EXPECT_EQ(value.vt, GetParam().type);
  GetParam().expectVariant(value);
  // Clearing frees any string, GUID or blob the variant owns and resets it to VT_EMPTY, leaving it
  // ready for reuse by GetItem below.
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);

  ASSERT_EQ(attributes->GetItem(kKeyA, &value), S_OK);
  GetParam().expectVariant(value);
  // GetItem filled the variant with a fresh copy, so it must be cleared again.
  PropVariantClear(&value);
}

INSTANTIATE_TEST_SUITE_P(Types, TypedValue, testing::ValuesIn(kTypedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- store semantics ----

TEST(AttributeStore, MissingKeyIsReportedByEveryRead) {
  Held<IMFAttributes> attributes = NewAttributes();
  UINT32 value = 0;
  MF_ATTRIBUTE_TYPE type{};
  PROPVARIANT variant;
  PropVariantInit(&variant);
  EXPECT_EQ(attributes->GetUINT32(kKeyA, &value), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(attributes->GetItemType(kKeyA, &type), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(attributes->GetItem(kKeyA, &variant), MF_E_ATTRIBUTENOTFOUND);
  // Pins the numeric value of the constant itself, so a different definition of this error code
  // would also fail the test.
  EXPECT_EQ(static_cast<uint32_t>(MF_E_ATTRIBUTENOTFOUND), 0xC00D36E6u);
}

TEST(AttributeStore, OverwriteKeepsThePlaceAndDeleteCloses) {
  Held<IMFAttributes> attributes = NewAttributes();
  attributes->SetUINT32(kKeyA, 1);
  attributes->SetUINT32(kKeyB, 2);
  attributes->SetUINT32(kKeyC, 3);
  // Replacing kKeyA with a value of another type keeps its first place in the index order instead
  // of moving it to the end.
  attributes->SetString(kKeyA, L"now a string");
  EXPECT_EQ(Keys(attributes.Get()), (std::vector<GUID>{kKeyA, kKeyB, kKeyC}));
  MF_ATTRIBUTE_TYPE type{};
  attributes->GetItemType(kKeyA, &type);
  EXPECT_EQ(type, MF_ATTRIBUTE_STRING);

  // Deleting kKeyB closes the gap: kKeyC moves from index 2 to index 1, so index 2 is now past the
  // end and is rejected with E_INVALIDARG.
  EXPECT_EQ(attributes->DeleteItem(kKeyB), S_OK);
  EXPECT_EQ(Keys(attributes.Get()), (std::vector<GUID>{kKeyA, kKeyC}));
  GUID key{};
  EXPECT_EQ(attributes->GetItemByIndex(2, &key, nullptr), E_INVALIDARG);
  EXPECT_EQ(attributes->DeleteAllItems(), S_OK);
  EXPECT_TRUE(Keys(attributes.Get()).empty());
}

TEST(AttributeStore, StringAndBlobNeedRoomForTheWholeValue) {
  Held<IMFAttributes> attributes = NewAttributes();
  attributes->SetString(kKeyA, L"abcd");
  attributes->SetBlob(kKeyB, kBlob, sizeof kBlob);

  wchar_t text[5] = {};
  UINT32 length = 0;
  // A buffer of 4 wide characters cannot hold "abcd" plus its terminator, so this read fails. With
  // 5 it succeeds, and the reported length, 4, excludes the terminator.
  EXPECT_EQ(static_cast<uint32_t>(attributes->GetString(kKeyA, text, 4, &length)), 0x8007007Au);
  ASSERT_EQ(attributes->GetString(kKeyA, text, 5, &length), S_OK);
  EXPECT_EQ(std::wstring(text), L"abcd");
  EXPECT_EQ(length, 4u);

  UINT8 blob[3] = {};
  UINT32 size = 0;
  // The blob must fit whole: a 2-byte buffer fails with the same code as the short string, while 3
  // bytes succeeds and reports the size.
  EXPECT_EQ(static_cast<uint32_t>(attributes->GetBlob(kKeyB, blob, 2, &size)), 0x8007007Au);
  ASSERT_EQ(attributes->GetBlob(kKeyB, blob, 3, &size), S_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(blob[2], 7);
}

TEST(AttributeStore, AllocatedStringIsTaskMemoryWithItsLength) {
  Held<IMFAttributes> attributes = NewAttributes();
  // After the escapes the runtime string has 16 characters, four for the leading
  // backslash-question-mark prefix and twelve for usb#vid_04b4, which is the length the test
  // expects.
  attributes->SetString(kKeyA, L"\\\\?\\usb#vid_04b4");
  LPWSTR text = nullptr;
  UINT32 length = 0;
  ASSERT_EQ(attributes->GetAllocatedString(kKeyA, &text, &length), S_OK);
  EXPECT_EQ(std::wstring(text), L"\\\\?\\usb#vid_04b4");
  EXPECT_EQ(length, 16u);
  // The string was allocated as task memory, so it must be returned through CoTaskMemFree.
  CoTaskMemFree(text);
}

TEST(AttributeStore, UnknownValueHoldsAReferenceUntilReplaced) {
  bool destroyed = false;
  auto* probe = new Probe(destroyed);
  Held<IMFAttributes> attributes = NewAttributes();
  // The test expects the reference count to move as follows. The store takes one reference here,
  // so the probe survives its creator's Release. GetUnknown and GetItem each add one for the
  // caller. Overwriting kKeyA drops the store's reference, leaving only the variant's, and
  // clearing the variant destroys the probe.
  ASSERT_EQ(attributes->SetUnknown(kKeyA, probe), S_OK);
  probe->Release();
  EXPECT_FALSE(destroyed);

  IUnknown* read = nullptr;
  ASSERT_EQ(attributes->GetUnknown(kKeyA, IID_IUnknown, reinterpret_cast<void**>(&read)), S_OK);
  EXPECT_EQ(read, probe);
  read->Release();
  PROPVARIANT variant;
  ASSERT_EQ(attributes->GetItem(kKeyA, &variant), S_OK);
  EXPECT_EQ(variant.vt, VT_UNKNOWN);
  attributes->SetUINT32(kKeyA, 0);
  EXPECT_FALSE(destroyed);  // the variant still holds one
  PropVariantClear(&variant);
  EXPECT_TRUE(destroyed);
}

TEST(AttributeStore, ReleasingTheStoreReleasesItsObjects) {
  bool destroyed = false;
  {
    Held<IMFAttributes> attributes = NewAttributes();
    auto* probe = new Probe(destroyed);
    attributes->SetUnknown(kKeyA, probe);
    // After this Release the store holds the probe's last reference, so leaving the scope and
    // releasing the store must destroy the probe as well.
    probe->Release();
  }
  EXPECT_TRUE(destroyed);
}

TEST(AttributeStore, CopyAllItemsReplacesTheDestinationInOrder) {
  bool destroyed = false;
  auto* probe = new Probe(destroyed);
  Held<IMFAttributes> source = NewAttributes();
  source->SetString(kKeyB, L"b");
  source->SetUnknown(kKeyA, probe);
  probe->Release();
  Held<IMFAttributes> destination = NewAttributes();
  destination->SetUINT32(kKeyC, 3);

  // Copying clears the destination first, dropping its kKeyC, then adds the source entries in the
  // source's own order; kKeyB was set first, so it comes before kKeyA.
  ASSERT_EQ(source->CopyAllItems(destination.Get()), S_OK);
  EXPECT_EQ(Keys(destination.Get()), (std::vector<GUID>{kKeyB, kKeyA}));
  source->DeleteAllItems();
  EXPECT_FALSE(destroyed);  // the copy shares the object
  // Emptying the second store drops the last reference to the probe.
  destination->DeleteAllItems();
  EXPECT_TRUE(destroyed);
}

// ---- start-up ----

TEST(Startup, AcceptsOnlyItsOwnVersion) {
  // MF_VERSION is accepted and a different version value is refused; the single successful start
  // is balanced by MFShutdown.
  EXPECT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  EXPECT_EQ(MFStartup(0x00010070, MFSTARTUP_FULL), MF_E_BAD_STARTUP_VERSION);
  EXPECT_EQ(MFShutdown(), S_OK);
}

// ---- media types ----

TEST(MediaType, AnswersBothInterfacesAndReadsItsMajorType) {
  Held<IMFMediaType> type;
  // Out hands the empty holder's slot to the creator, which fills it with the new object's
  // reference.
  ASSERT_EQ(MFCreateMediaType(type.Out()), S_OK);
  GUID major{};
  // A fresh type has no major type, and GetMajorType reports that as a missing attribute, like any
  // other read of an absent key.
  EXPECT_EQ(type->GetMajorType(&major), MF_E_ATTRIBUTENOTFOUND);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  ASSERT_EQ(type->GetMajorType(&major), S_OK);
  EXPECT_EQ(major, MFMediaType_Video);

  Held<IMFAttributes> asAttributes;
  // The same object answers IMFAttributes, and the Held releases the reference that call adds;
  // IMFActivate is refused.
  EXPECT_EQ(type->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(asAttributes.Out())), S_OK);
  void* other = nullptr;
  EXPECT_EQ(type->QueryInterface(IID_IMFActivate, &other), E_NOINTERFACE);
}

struct VideoTypeRow {
  const char* name;
  const GUID* subtype;
  // Expected MF_MT_DEFAULT_STRIDE for a frame 640 pixels wide.
  uint32_t stride;
  // Expected MF_MT_SAMPLE_SIZE for a 640 by 480 frame.
  uint32_t sampleSize;
};

class VideoType : public testing::TestWithParam<VideoTypeRow> {};

TEST_P(VideoType, ListsTheCameraAttributesInOrder) {
  const VideoTypeRow& row = GetParam();
  // 30000 over 1001 is the frame rate; the checks below expect it packed with the numerator in the
  // high 32 bits and the denominator in the low.
  const winsim::SimMediaType simulated = winsim::VideoMediaType(*row.subtype, 640, 480, 30000, 1001);
  Held<IMFMediaType> type(winsim::CreateMediaType(simulated));

  // The order is compared exactly, so the range maximum must come first and the format-type key
  // last; adding or reordering attributes in the created type changes this list.
  EXPECT_EQ(Keys(type.Get()),
            (std::vector<GUID>{MF_MT_FRAME_RATE_RANGE_MAX, MF_MT_MAJOR_TYPE, MF_MT_SUBTYPE, MF_MT_FRAME_SIZE,
                               MF_MT_FRAME_RATE, MF_MT_FRAME_RATE_RANGE_MIN, MF_MT_PIXEL_ASPECT_RATIO,
                               MF_MT_INTERLACE_MODE, MF_MT_DEFAULT_STRIDE, MF_MT_SAMPLE_SIZE,
                               MF_MT_ALL_SAMPLES_INDEPENDENT, MF_MT_AM_FORMAT_TYPE}));
  UINT64 u64 = 0;
  UINT32 u32 = 0;
  GUID guid{};
  type->GetUINT64(MF_MT_FRAME_SIZE, &u64);
  EXPECT_EQ(u64, 640ull << 32 | 480);
  for (const GUID* rate : {&MF_MT_FRAME_RATE, &MF_MT_FRAME_RATE_RANGE_MAX, &MF_MT_FRAME_RATE_RANGE_MIN}) {
    type->GetUINT64(*rate, &u64);
    EXPECT_EQ(u64, 30000ull << 32 | 1001);
  }
  type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &u64);
  EXPECT_EQ(u64, 1ull << 32 | 1);
  type->GetUINT32(MF_MT_INTERLACE_MODE, &u32);
  EXPECT_EQ(u32, 2u);
  type->GetUINT32(MF_MT_DEFAULT_STRIDE, &u32);
  EXPECT_EQ(u32, row.stride);
  type->GetUINT32(MF_MT_SAMPLE_SIZE, &u32);
  EXPECT_EQ(u32, row.sampleSize);
  type->GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &u32);
  EXPECT_EQ(u32, 1u);
  type->GetMajorType(&guid);
  EXPECT_EQ(guid, MFMediaType_Video);
  type->GetGUID(MF_MT_SUBTYPE, &guid);
  EXPECT_EQ(guid, *row.subtype);
  type->GetGUID(MF_MT_AM_FORMAT_TYPE, &guid);
  EXPECT_EQ(Text(guid), "{05589F80-C356-11CE-BF01-00AA0055595A}");
}

// Worked numbers: YUY2 and UYVY expect stride 1280, which is 640 times two, and size 614400, which
// is 1280 times 480. NV12 expects stride 640 and size 460800, which is 640 times 480 times three
// halves. MJPG expects stride 0 with the same size as YUY2.
INSTANTIATE_TEST_SUITE_P(Subtypes, VideoType,
                         testing::Values(VideoTypeRow{"YUY2", &MFVideoFormat_YUY2, 1280, 614400},
                                         VideoTypeRow{"UYVY", &MFVideoFormat_UYVY, 1280, 614400},
                                         VideoTypeRow{"NV12", &MFVideoFormat_NV12, 640, 460800},
                                         VideoTypeRow{"MJPG", &MFVideoFormat_MJPG, 0, 614400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaType, ObjectValuedAttributeOfASimulatedTypeIsAnObject) {
  winsim::SimMediaType simulated;
  // A placeholder UnknownValue in the simulated type must come back from GetUnknown as a real,
  // non-null object, and the keys keep the order in which they were pushed.
  simulated.attributes.push_back({kKeyA, winsim::UnknownValue{}});
  simulated.attributes.push_back({kKeyB, std::wstring(L"text")});
  Held<IMFMediaType> type(winsim::CreateMediaType(simulated));
  EXPECT_EQ(Keys(type.Get()), (std::vector<GUID>{kKeyA, kKeyB}));
  Held<IUnknown> object;
  EXPECT_EQ(type->GetUnknown(kKeyA, IID_IUnknown, reinterpret_cast<void**>(object.Out())), S_OK);
  EXPECT_NE(object.Get(), nullptr);
}

// ---- identifiers ----

struct GuidRow {
  const char* name;
  const GUID* value;
  const char* text;
};

class GuidValue : public testing::TestWithParam<GuidRow> {};

// Text yields the uppercase braced form, so each expected string is written in that form.
TEST_P(GuidValue, HasItsPublishedText) { EXPECT_EQ(Text(*GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Identifiers, GuidValue,
    testing::Values(GuidRow{"YUY2", &MFVideoFormat_YUY2, "{32595559-0000-0010-8000-00AA00389B71}"},
                    GuidRow{"DVSD", &MFVideoFormat_DVSD, "{64737664-0000-0010-8000-00AA00389B71}"},
                    GuidRow{"RGB32", &MFVideoFormat_RGB32, "{00000016-0000-0010-8000-00AA00389B71}"},
                    GuidRow{"AAC", &MFAudioFormat_AAC, "{00001610-0000-0010-8000-00AA00389B71}"},
                    GuidRow{"DTS", &MFAudioFormat_DTS, "{00000008-0000-0010-8000-00AA00389B71}"},
                    GuidRow{"FrameSize", &MF_MT_FRAME_SIZE, "{1652C33D-D6B2-4012-B834-72030849A37D}"},
                    GuidRow{"Subtype", &MF_MT_SUBTYPE, "{F7E34C9A-42E8-4714-B74B-CB29D72C35E5}"},
                    GuidRow{"MajorType", &MF_MT_MAJOR_TYPE, "{48EBA18E-F8C9-4687-BF11-0A74C9F96A8F}"},
                    GuidRow{"Video", &MFMediaType_Video, "{73646976-0000-0010-8000-00AA00389B71}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- device sources ----

// A camera named "Cam <id>", without media types.
winsim::SimCamera Camera(const std::string& id) { return testsupport::StreamingCamera({}, {}, id, L"Cam "); }

class DeviceSources : public testing::Test {
 protected:
  // Clearing the world before and after each test keeps cameras attached by one test out of
  // another test's enumeration.
  void SetUp() override { winsim::World::Get().Clear(); }
  void TearDown() override {
    // Each activate in the array carries a reference the test owns. The array itself is task
    // memory, and CoTaskMemFree accepts the null left when nothing was found.
    for (UINT32 i = 0; i < count_; ++i) devices_[i]->Release();
    CoTaskMemFree(devices_);
    winsim::World::Get().Clear();
  }

  HRESULT Enumerate(const GUID& sourceType) {
    Held<IMFAttributes> attributes = NewAttributes();
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, sourceType);
    // Fills the fixture's array and count, which TearDown releases and frees.
    return MFEnumDeviceSources(attributes.Get(), &devices_, &count_);
  }

  // Stays null, with count zero, when the enumeration finds nothing.
  IMFActivate** devices_ = nullptr;
  UINT32 count_ = 0;
};

TEST_F(DeviceSources, EmptyWorldGivesNoArray) {
  EXPECT_EQ(Enumerate(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID), S_OK);
  EXPECT_EQ(count_, 0u);
  // With no cameras the enumeration still succeeds, but it hands back no array at all instead of
  // an empty allocation.
  EXPECT_EQ(devices_, nullptr);
}

TEST_F(DeviceSources, OneActivatePerCameraInAttachOrderWithNameAndLink) {
  winsim::SimCamera plain = Camera("b");
  winsim::SimCamera nameless = Camera("a");
  nameless.friendlyName.reset();
  winsim::SimCamera linkless = Camera("c");
  // The test expects a missing name or an empty link to remove that attribute from the activate
  // entirely, rather than store an empty value.
  linkless.symbolicLink = L"";
  for (const auto& camera : {plain, nameless, linkless}) winsim::World::Get().Attach(camera);

  // Activates come back in attach order, b then a then c, not sorted by camera id.
  ASSERT_EQ(Enumerate(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID), S_OK);
  ASSERT_EQ(count_, 3u);
  EXPECT_EQ(Keys(devices_[0]), (std::vector<GUID>{MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME,
                                                  MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK}));
  EXPECT_EQ(Keys(devices_[1]), (std::vector<GUID>{MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK}));
  EXPECT_EQ(Keys(devices_[2]), (std::vector<GUID>{MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME}));

  wchar_t text[200];
  devices_[0]->GetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, text, 200, nullptr);
  EXPECT_EQ(std::wstring(text), L"Cam b");
  devices_[1]->GetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, text, 200, nullptr);
  // The expected link is SymbolicLinkOf, the link the world derives for that camera.
  EXPECT_EQ(std::wstring(text), winsim::SymbolicLinkOf(nameless));
}

TEST_F(DeviceSources, OtherSourceTypesFindNothingAndAMissingTypeFails) {
  winsim::World::Get().Attach(Camera("a"));
  // A source type other than video capture is not an error, just an empty result, while a store
  // lacking the source-type key fails outright.
  EXPECT_EQ(Enumerate(MFMediaType_Audio), S_OK);
  EXPECT_EQ(count_, 0u);
  Held<IMFAttributes> empty = NewAttributes();
  EXPECT_EQ(MFEnumDeviceSources(empty.Get(), &devices_, &count_), MF_E_ATTRIBUTENOTFOUND);
}

// Uses EXPECT rather than ASSERT because the helper returns a value; on failure it returns
// whatever ActivateObject left, and the caller holds that.
IMFMediaSource* Activate(IMFActivate* activate) {
  IMFMediaSource* source = nullptr;
  EXPECT_EQ(activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
  return source;
}

TEST_F(DeviceSources, ActivationCachesUntilShutdownOrDetach) {
  winsim::World::Get().Attach(Camera("cam1"));
  ASSERT_EQ(Enumerate(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID), S_OK);
  IMFActivate* activate = devices_[0];

  Held<IMFMediaSource> first(Activate(activate));
  // The cast relies on the activate producing the simulator's own MediaSource class, whose
  // CameraId names the camera it was made from.
  EXPECT_EQ(static_cast<winsim::MediaSource*>(first.Get())->CameraId(), "cam1");
  EXPECT_EQ(first->Shutdown(), S_OK);
  Held<IMFMediaSource> again(Activate(activate));
  EXPECT_EQ(again.Get(), first.Get());  // shut down, and still the cached one

  // ShutdownObject drops the cached source, so the next activation builds a new one.
  EXPECT_EQ(activate->ShutdownObject(), S_OK);
  Held<IMFMediaSource> second(Activate(activate));
  EXPECT_NE(second.Get(), first.Get());
  // This shutdown reaches the cached source itself, so the source's own Shutdown afterwards
  // reports MF_E_SHUTDOWN.
  EXPECT_EQ(activate->ShutdownObject(), S_OK);
  EXPECT_EQ(second->Shutdown(), MF_E_SHUTDOWN);  // shut down by the activate
  Held<IMFMediaSource> third(Activate(activate));

  // DetachObject drops the cache without shutting the source down, so the next activation is new
  // while third still shuts down normally.
  EXPECT_EQ(activate->DetachObject(), S_OK);
  Held<IMFMediaSource> fourth(Activate(activate));
  EXPECT_NE(fourth.Get(), third.Get());
  EXPECT_EQ(third->Shutdown(), S_OK);  // a detached source stays live
}

TEST_F(DeviceSources, ActivatingACameraThatLeftTheWorldFails) {
  winsim::World::Get().Attach(Camera("gone"));
  ASSERT_EQ(Enumerate(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID), S_OK);
  winsim::World::Get().Detach("gone");
  // Starting from a non-null value shows that the failed activation writes null into the
  // out-pointer instead of leaving it untouched.
  void* source = reinterpret_cast<void*>(1);
  // The camera was enumerated but detached before activation, so the activate fails with the code
  // compared here.
  EXPECT_EQ(static_cast<uint32_t>(devices_[0]->ActivateObject(IID_IMFMediaSource, &source)), 0xC00D3EA2u);
  EXPECT_EQ(source, nullptr);
}

// The camera's gates hold an activation and a media source's shutdown until the test opens them.
TEST_F(DeviceSources, GatesHoldActivationAndShutdown) {
  using namespace std::chrono_literals;
  winsim::SimCamera camera = Camera("gated");
  // The gates are shared pointers, so after attaching the camera the test still holds handles to
  // the same gates and can wait on them and open them.
  camera.activationGate = std::make_shared<winsim::RequestGate>();
  camera.shutdownGate = std::make_shared<winsim::RequestGate>();
  winsim::World::Get().Attach(camera);
  ASSERT_EQ(Enumerate(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID), S_OK);
  ASSERT_EQ(count_, 1u);
  Held<IMFMediaSource> source;
  std::atomic<bool> done{false};
  // Activation blocks at the gate, so it runs on its own thread while the main thread watches.
  std::thread opener([&] {
    EXPECT_EQ(devices_[0]->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(source.Out())), S_OK);
    done = true;
  });
  // Waits up to five seconds for one caller to reach the gate; if done is still false at that
  // point, the call is being held there and has not finished.
  ASSERT_TRUE(camera.activationGate->WaitArrivals(1, 5s));
  EXPECT_FALSE(done);
  camera.activationGate->Open();
  // The join also orders the opener's write of source before the closer thread reads it.
  opener.join();
  // Reset so the second phase checks the shutdown call on its own.
  done = false;
  std::thread closer([&] {
    EXPECT_EQ(source->Shutdown(), S_OK);
    done = true;
  });
  ASSERT_TRUE(camera.shutdownGate->WaitArrivals(1, 5s));
  EXPECT_FALSE(done);
  camera.shutdownGate->Open();
  closer.join();
}

}  // namespace
