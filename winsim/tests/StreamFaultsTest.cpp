// Stream faults of the simulated cameras, injected in the world or read from its JSON form.
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <mferror.h>
#include <mfreadwrite.h>
#include <winsim/FaultPlan.h>
#include <winsim/RequestGate.h>
#include <winsim/StreamCall.h>

#include "support/ReaderTest.h"

namespace {

using namespace std::chrono_literals;

// Calls of a kind from a read on, struck by a fault.
constexpr auto* Strike = &testsupport::StreamFault;
using winsim::Fault;
using Kind = winsim::StreamCall::Kind;

// How the read after the first frame ends when a fault starts after one read.
struct FaultRow {
  // Used by PrintTo and by the instantiation's name lambda as the test's suffix, so each row's
  // name must be unique and made only of characters a gtest name allows.
  const char* name;
  // Rules given with the camera; every row strikes from call index 1, so the first read at index 0
  // finishes normally and only the second meets the fault.
  testsupport::StreamFaults faults;
  // The immediate return of the second Read; a failure ends the test there, since a refused
  // request gets no completion to wait for.
  HRESULT refusal = S_OK;  // of the second request
  HRESULT status = S_OK;   // of the second completion
  DWORD flags = 0;
  // False ends the test after status and flags, which is how the no-sample rows such as
  // EndOfStream and StreamTick are checked.
  bool sample = true;
  // A failure ends the test before Lock, because no buffer is handed out to lock.
  HRESULT conversion = S_OK;  // ConvertToContiguousBuffer of that sample
  // Only on success are the lengths compared and the buffer unlocked.
  HRESULT lock = S_OK;
  // The default 16 is the byte count of one frame of the 4, 2 YUY2 type (4 × 2 pixels × 2 bytes);
  // ZeroLength expects 0 here while the maximum stays 16.
  DWORD length = 16;  // locked length
};

// gtest calls this overload to print the parameter in failure messages, so a failing row shows its
// name instead of raw bytes.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

// The code a gone camera answers with: the second completion after an unplug, the refused read
// when refusals are asked for, and a later activation.
constexpr HRESULT kLost = MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;

// Fields left out keep their defaults, so a short row checks only what it lists;
// UnplugRefusesReads, for example, sets just refusal and stops after the second Read.
const FaultRow kFaultRows[] = {
    {"UnplugCompletesReads",
     {Strike(Kind::kPresence, 1, Fault::Unplug())},
     S_OK,
     kLost,
     MF_SOURCE_READERF_ERROR,
     false},
    {"UnplugRefusesReads",
     {Strike(Kind::kPresence, 1, Fault::Unplug()), testsupport::RefusedReadsOfAGoneCamera()},
     kLost},
    {"RefusedRead", {Strike(Kind::kReadSample, 1, Fault::Result(E_FAIL))}, E_FAIL},
    {"FailedRead",
     {Strike(Kind::kRead, 1, Fault::Result(MF_E_HW_MFT_FAILED_START_STREAMING))},
     S_OK,
     MF_E_HW_MFT_FAILED_START_STREAMING,
     MF_SOURCE_READERF_ERROR,
     false},
    {"EndOfStream",
     {Strike(Kind::kRead, 1, Fault::NoSample(MF_SOURCE_READERF_ENDOFSTREAM))},
     S_OK,
     S_OK,
     MF_SOURCE_READERF_ENDOFSTREAM,
     false},
    {"NullSample", {Strike(Kind::kRead, 1, Fault::NoSample(0))}, S_OK, S_OK, 0, false},
    {"StreamTick",
     {Strike(Kind::kRead, 1, Fault::NoSample(MF_SOURCE_READERF_STREAMTICK))},
     S_OK,
     S_OK,
     MF_SOURCE_READERF_STREAMTICK,
     false},
    {"ConversionFails", {Strike(Kind::kConvert, 1, Fault::Result(E_OUTOFMEMORY))}, S_OK, S_OK, 0, true, E_OUTOFMEMORY},
    {"LockFails", {Strike(Kind::kLock, 1, Fault::Result(E_FAIL))}, S_OK, S_OK, 0, true, S_OK, E_FAIL},
    {"ZeroLength", {Strike(Kind::kBuffer, 1, Fault::ShortAnswer(0))}, S_OK, S_OK, 0, true, S_OK, S_OK, 0},
};

// Adds the FaultRow parameter to the ReaderTest helpers (Attach, Open, Read and the recording
// callback).
class StreamFault : public ReaderTest, public testing::WithParamInterface<FaultRow> {};

TEST_P(StreamFault, StartsAfterTheFirstRead) {
  const FaultRow& row = GetParam();
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, row.faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  // The first read is asserted whole so that a rule striking too early fails here rather than
  // looking like the row's fault.
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(BytesOf(callback->Results()[0].sample.Get()).size(), 16u);

  ASSERT_EQ(Read(reader.Get()), row.refusal);
  if (FAILED(row.refusal)) return;
  ASSERT_TRUE(callback->WaitFor(2));
  const ReadResult result = callback->Results()[1];
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.flags, row.flags);
  ASSERT_EQ(static_cast<bool>(result.sample), row.sample);
  if (!row.sample) return;
  IMFMediaBuffer* buffer = nullptr;
  // On success this hands out a buffer reference that the Release at the end gives back, whatever
  // Lock answered.
  ASSERT_EQ(result.sample->ConvertToContiguousBuffer(&buffer), row.conversion);
  if (FAILED(row.conversion)) return;
  BYTE* data = nullptr;
  // length starts at 99 so that a Lock that never writes it fails the ZeroLength row instead of
  // passing by luck.
  DWORD maxLength = 0, length = 99;
  EXPECT_EQ(buffer->Lock(&data, &maxLength, &length), row.lock);
  if (SUCCEEDED(row.lock)) {
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(maxLength, 16u);
    buffer->Unlock();
  }
  buffer->Release();
}

// The lambda turns each row's name into the test suffix, for example
// Faults/StreamFault.StartsAfterTheFirstRead/NullSample.
INSTANTIATE_TEST_SUITE_P(Faults, StreamFault, testing::ValuesIn(kFaultRows),
                         [](const testing::TestParamInfo<FaultRow>& info) { return info.param.name; });

using StreamFaults = ReaderTest;

// The unplug strikes the second presence check, which has already happened by the time the first
// read completes.
TEST_F(StreamFaults, UnpluggedCameraLeavesTheWorldAndCannotBeActivatedAgain) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, {Strike(Kind::kPresence, 1, Fault::Unplug())});
  const winsim::ComRef<IMFActivate> device = Device();
  const winsim::ComRef<IMFSourceReader> reader = Open(device.Get(), callback.Get());
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_FALSE(winsim::World::Get().Find("cam"));

  // Shutting the activation object down drops the source built by Open, so the next ActivateObject
  // has to build a new one and meets the missing camera.
  device->ShutdownObject();
  IMFMediaSource* source = nullptr;
  EXPECT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), kLost);
}

TEST_F(StreamFaults, DetachingTheCameraFailsThePendingRead) {
  // The slow rate keeps the first frame from arriving before Detach, so the read is still pending
  // when the camera goes.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, kSlowRate, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  winsim::World::Get().Detach("cam");
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(callback->Results()[0].status, kLost);
  EXPECT_FALSE(callback->Results()[0].sample);
}

// The plan is replaced after Open; the second read seeing it shows the reader consults the
// camera's current plan rather than the one present when it was opened.
TEST_F(StreamFaults, FaultsSetInTheWorldReachAnOpenReader) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  // Update edits the camera held by the world, so the new rule takes effect without a new Attach
  // or Open.
  winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) {
    camera.streamFaults = std::make_shared<winsim::FaultPlan<winsim::StreamCall>>(
        testsupport::StreamFaults{Strike(Kind::kRead, 1, Fault::NoSample(0))});
  });
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));
  EXPECT_FALSE(callback->Results()[1].sample);
}

TEST_F(StreamFaults, StalledStreamNeverCompletesTheRead) {
  // At 1000 the frames are due often; the Timeout strikes the second frame, so the second of the
  // two back-to-back reads is left waiting for good.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1000, 1)}, {Strike(Kind::kFrame, 1, Fault::Timeout())});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  std::this_thread::sleep_for(50ms);  // many frame intervals
  // Only the first read's completion arrived.
  EXPECT_EQ(callback->Results().size(), 1u);
}

// A read held at its frame is still pending, and the current type cannot change; one held at its callback has
// completed, and the type may change before the old frame arrives. Either way the held read holds no lock.
struct HeldReadRow {
  const char* name;
  // The call kind at which the second read is held by the gate.
  Kind held;
  // Expected result of switching to the second native type while the read is held.
  HRESULT typeChange;  // SetCurrentMediaType while it is held
};

void PrintTo(const HeldReadRow& row, std::ostream* out) { *out << row.name; }

// Runs the same held-read test for each HeldReadRow.
class HeldRead : public ReaderTest, public testing::WithParamInterface<HeldReadRow> {};

TEST_P(HeldRead, CompletesWhenItsGateOpens) {
  const auto gate = std::make_shared<winsim::RequestGate>();
  // Two native types, 4, 2 and 8, 2; the Always schedule holds every call of that kind from index
  // 1, so the first read passes and the second is held.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1000, 1), Type(MFVideoFormat_YUY2, 8, 2, 1000, 1)},
         {{winsim::StreamCall::At(GetParam().held, 1), winsim::FaultSchedule::Always(), Fault::Hang(gate)}});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  // Locals are destroyed in reverse order, so this deleter, declared after reader, opens the gate
  // before the reader is released, and it also runs when an ASSERT returns early.
  const std::shared_ptr<void> opens(nullptr, [&](void*) { gate->Open(); });  // before the release, which waits
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  ASSERT_EQ(Read(reader.Get()), S_OK);
  // Waits until the held call has actually reached the gate; otherwise the type change below could
  // run before the read is held and test nothing.
  ASSERT_TRUE(gate->WaitArrivals(1, 5s));
  IMFMediaType* type = nullptr;
  // Index 1 is the 8, 2 type, so a successful change would give 32-byte frames instead of 16.
  ASSERT_EQ(reader->GetNativeMediaType(0, 1, &type), S_OK);
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, type), GetParam().typeChange);
  type->Release();
  // Even in the callback case, where the read has completed inside the reader, the held callback
  // has not yet reached the test.
  EXPECT_EQ(callback->Results().size(), 1u);

  // Releasing the held call lets the second completion through, with the frame taken before any
  // type change.
  gate->Open();
  ASSERT_TRUE(callback->WaitFor(2));
  EXPECT_EQ(callback->Results()[1].status, S_OK);
  EXPECT_EQ(BytesOf(callback->Results()[1].sample.Get()).size(), 16u);  // taken in the type of the request
}

INSTANTIATE_TEST_SUITE_P(Steps, HeldRead,
                         testing::Values(HeldReadRow{"AtItsFrame", Kind::kFrame, MF_E_INVALIDREQUEST},
                                         HeldReadRow{"AtItsCallback", Kind::kCallback, S_OK}),
                         [](const testing::TestParamInfo<HeldReadRow>& info) { return info.param.name; });

// The rule matches native type index 0 only, so index 1 must still answer normally.
TEST_F(StreamFaults, FirstNativeTypeFailsWithTheInUseCode) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)},
         {{winsim::StreamCall::At(Kind::kNativeType, 0), winsim::FaultSchedule::Always(),
           Fault::Result(MF_E_INVALIDREQUEST)}});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  EXPECT_EQ(reader->GetNativeMediaType(0, 0, &type), MF_E_INVALIDREQUEST);
  ASSERT_EQ(reader->GetNativeMediaType(0, 1, &type), S_OK);
  type->Release();
}

// Two listed types with a count of 300: indexes past the list wrap round it, so 299 gives the
// second type (299 mod 2 = 1) and 300 is past the count.
TEST_F(StreamFaults, NativeTypeCountRepeatsTheList) {
  winsim::SimCamera camera =
      testsupport::StreamingCamera({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_NV12, 8, 2)});
  camera.nativeTypeCount = 300;
  winsim::World::Get().Attach(camera);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  ASSERT_EQ(reader->GetNativeMediaType(0, 299, &type), S_OK);
  GUID subtype{};
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, MFVideoFormat_NV12);
  type->Release();
  EXPECT_EQ(reader->GetNativeMediaType(0, 300, &type), MF_E_NO_MORE_TYPES);
}

// The flush fault strikes the first flush, so the pending read is neither cancelled nor answered
// with a flush event and completes with its frame.
TEST_F(StreamFaults, FailedFlushCancelsNothing) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, {Strike(Kind::kFlush, 0, Fault::Result(E_FAIL))});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  EXPECT_EQ(reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM), E_FAIL);
  EXPECT_TRUE(callback->WaitFor(1));
  EXPECT_TRUE(callback->Flushes().empty());
}

// Each fault member becomes one rule, in the loader's fixed order rather than the text's:
// streamTickAfter comes last in the JSON but eighth in the list.
TEST(StreamFaultsFile, AreReadFromTheCameraEntry) {
  winsim::World::Get().LoadJson(R"({"cameras": [{"id": "cam", "vid": 1, "pid": 2, "faults": {
      "unplugAfter": 3, "unplugRefusesReads": true, "nativeTypeZeroError": "0x80070005",
      "refuseReadsAfter": 4, "refuseReadsCode": "0xC00D36B2", "failReadsAfter": 5, "failReadsStatus": "0xC00D3704",
      "stallAfter": 6, "endOfStreamAfter": 7, "nullSampleAfter": 8, "convertFailAfter": 9, "lockFailAfter": 10,
      "zeroLengthAfter": 11, "flushError": "0x80004005", "nativeTypeCount": 300, "streamTickAfter": 12}}]})");
  const auto camera = winsim::World::Get().Find("cam");
  // nativeTypeCount is read into the camera and makes no rule.
  EXPECT_EQ(camera->nativeTypeCount, 300u);
  ASSERT_TRUE(camera->streamFaults);
  // Each name's rule in order: the first call it strikes (not the one of the read before), and its fault.
  struct Rule {
    // The earliest call the rule must match; the loop also checks it misses the call just before.
    winsim::StreamCall first;
    winsim::FaultEffect effect;
    // code and streamFlags stay zero for effects that carry none, such as kUnplug and kTimeout.
    HRESULT code = S_OK;
    DWORD streamFlags = 0;
  };
  using winsim::FaultEffect;
  const Rule expected[] = {
      {{Kind::kPresence, 3}, FaultEffect::kUnplug},
      {{Kind::kReadSample, 0, true}, FaultEffect::kResult, kLost},
      {{Kind::kNativeType, 0}, FaultEffect::kResult, E_ACCESSDENIED},
      {{Kind::kReadSample, 4}, FaultEffect::kResult, MF_E_INVALIDREQUEST},
      {{Kind::kRead, 5}, FaultEffect::kResult, MF_E_HW_MFT_FAILED_START_STREAMING},
      {{Kind::kFrame, 6}, FaultEffect::kTimeout},
      {{Kind::kRead, 7}, FaultEffect::kNoSample, S_OK, MF_SOURCE_READERF_ENDOFSTREAM},
      {{Kind::kRead, 12}, FaultEffect::kNoSample, S_OK, MF_SOURCE_READERF_STREAMTICK},
      {{Kind::kRead, 8}, FaultEffect::kNoSample},
      {{Kind::kConvert, 9}, FaultEffect::kResult, E_OUTOFMEMORY},
      {{Kind::kLock, 10}, FaultEffect::kResult, E_FAIL},
      {{Kind::kBuffer, 11}, FaultEffect::kShortAnswer},
      {{Kind::kFlush, 0}, FaultEffect::kResult, E_FAIL},
  };
  const std::vector<winsim::FaultRule<winsim::StreamCall>> rules = camera->streamFaults->Rules();
  // Sixteen members give 13 rules: refuseReadsCode and failReadsStatus only set the code of their
  // rule, and nativeTypeCount makes none.
  ASSERT_EQ(rules.size(), std::size(expected));
  for (std::size_t i = 0; i < rules.size(); ++i) {
    winsim::StreamCall before = expected[i].first;
    EXPECT_TRUE(rules[i].match(before)) << i;
    // A rule starting at index 0 has no earlier call to miss; for stallAfter 6 the rule must match
    // frame 6 and miss frame 5.
    if (before.index > 0) {
      --before.index;
      EXPECT_FALSE(rules[i].match(before)) << i;
    }
    EXPECT_EQ(rules[i].fault.effect, expected[i].effect) << i;
    EXPECT_EQ(rules[i].fault.code, expected[i].code) << i;
    EXPECT_EQ(rules[i].fault.streamFlags, expected[i].streamFlags) << i;
    // No loaded rule carries a byte count, so zeroLengthAfter's short answer gives zero bytes.
    EXPECT_EQ(rules[i].fault.bytes, 0u) << i;
  }
}

// An unknown member must throw WorldError naming its path in the JSON; any other exception escapes
// to gtest and fails the test.
TEST(StreamFaultsFile, UnknownFaultIsNamedWithItsPlace) {
  try {
    winsim::World::Get().LoadJson(R"({"cameras": [{"id": "cam", "vid": 1, "pid": 2, "faults": {"unplug": 1}}]})");
    // Reached only when the load accepted the text.
    FAIL() << "accepted";
  } catch (const winsim::WorldError& error) {
    EXPECT_STREQ(error.what(), "<text>: cameras[0].faults: unknown member \"unplug\"");
  }
}

}  // namespace
