// Stream faults of the simulated cameras, injected in the world or read from its JSON form.
#include <thread>

#include <gtest/gtest.h>
#include <mferror.h>
#include <mfreadwrite.h>

#include "support/ReaderTest.h"

namespace {

using namespace std::chrono_literals;

// How the read after the first frame ends when a fault starts after one read.
struct FaultRow {
  const char* name;
  void (*inject)(winsim::SimStreamFaults&);
  HRESULT refusal = S_OK;  // of the second request
  HRESULT status = S_OK;   // of the second completion
  DWORD flags = 0;
  bool sample = true;
  HRESULT conversion = S_OK;  // ConvertToContiguousBuffer of that sample
  HRESULT lock = S_OK;
  DWORD length = 16;  // locked length
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

constexpr HRESULT kLost = MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;

const FaultRow kFaultRows[] = {
    {"UnplugCompletesReads", [](winsim::SimStreamFaults& f) { f.unplugAfter = 1; }, S_OK, kLost,
     MF_SOURCE_READERF_ERROR, false},
    {"UnplugRefusesReads",
     [](winsim::SimStreamFaults& f) {
       f.unplugAfter = 1;
       f.unplugRefusesReads = true;
     },
     kLost},
    {"RefusedRead",
     [](winsim::SimStreamFaults& f) {
       f.refuseReadsAfter = 1;
       f.refuseReadsCode = E_FAIL;
     },
     E_FAIL},
    {"FailedRead", [](winsim::SimStreamFaults& f) { f.failReadsAfter = 1; }, S_OK, MF_E_HW_MFT_FAILED_START_STREAMING,
     MF_SOURCE_READERF_ERROR, false},
    {"EndOfStream", [](winsim::SimStreamFaults& f) { f.endOfStreamAfter = 1; }, S_OK, S_OK,
     MF_SOURCE_READERF_ENDOFSTREAM, false},
    {"NullSample", [](winsim::SimStreamFaults& f) { f.nullSampleAfter = 1; }, S_OK, S_OK, 0, false},
    {"StreamTick", [](winsim::SimStreamFaults& f) { f.streamTickAfter = 1; }, S_OK, S_OK, MF_SOURCE_READERF_STREAMTICK,
     false},
    {"ConversionFails", [](winsim::SimStreamFaults& f) { f.convertFailAfter = 1; }, S_OK, S_OK, 0, true, E_OUTOFMEMORY},
    {"LockFails", [](winsim::SimStreamFaults& f) { f.lockFailAfter = 1; }, S_OK, S_OK, 0, true, S_OK, E_FAIL},
    {"ZeroLength", [](winsim::SimStreamFaults& f) { f.zeroLengthAfter = 1; }, S_OK, S_OK, 0, true, S_OK, S_OK, 0},
};

class StreamFault : public ReaderTest, public testing::WithParamInterface<FaultRow> {};

TEST_P(StreamFault, StartsAfterTheFirstRead) {
  const FaultRow& row = GetParam();
  winsim::SimStreamFaults faults;
  row.inject(faults);
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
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
  ASSERT_EQ(result.sample->ConvertToContiguousBuffer(&buffer), row.conversion);
  if (FAILED(row.conversion)) return;
  BYTE* data = nullptr;
  DWORD maxLength = 0, length = 99;
  EXPECT_EQ(buffer->Lock(&data, &maxLength, &length), row.lock);
  if (SUCCEEDED(row.lock)) {
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(maxLength, 16u);
    buffer->Unlock();
  }
  buffer->Release();
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFault, testing::ValuesIn(kFaultRows),
                         [](const testing::TestParamInfo<FaultRow>& info) { return info.param.name; });

using StreamFaults = ReaderTest;

TEST_F(StreamFaults, UnpluggedCameraLeavesTheWorldAndCannotBeActivatedAgain) {
  winsim::SimStreamFaults faults;
  faults.unplugAfter = 1;
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, faults);
  const winsim::ComRef<IMFActivate> device = Device();
  const winsim::ComRef<IMFSourceReader> reader = Open(device.Get(), callback.Get());
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_FALSE(winsim::World::Get().Find("cam"));

  device->ShutdownObject();
  IMFMediaSource* source = nullptr;
  EXPECT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), kLost);
}

TEST_F(StreamFaults, DetachingTheCameraFailsThePendingRead) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2, kSlowRate, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  winsim::World::Get().Detach("cam");
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(callback->Results()[0].status, kLost);
  EXPECT_FALSE(callback->Results()[0].sample);
}

TEST_F(StreamFaults, FaultsSetInTheWorldReachAnOpenReader) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) { camera.faults.nullSampleAfter = 1; });
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));
  EXPECT_FALSE(callback->Results()[1].sample);
}

TEST_F(StreamFaults, StalledStreamNeverCompletesTheRead) {
  winsim::SimStreamFaults faults;
  faults.stallAfter = 1;
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1000, 1)}, faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  std::this_thread::sleep_for(50ms);  // many frame intervals
  EXPECT_EQ(callback->Results().size(), 1u);
}

TEST_F(StreamFaults, FirstNativeTypeFailsWithTheInUseCode) {
  winsim::SimStreamFaults faults;
  faults.nativeTypeZeroError = MF_E_INVALIDREQUEST;
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)}, faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  EXPECT_EQ(reader->GetNativeMediaType(0, 0, &type), MF_E_INVALIDREQUEST);
  ASSERT_EQ(reader->GetNativeMediaType(0, 1, &type), S_OK);
  type->Release();
}

TEST_F(StreamFaults, NativeTypeCountRepeatsTheList) {
  winsim::SimStreamFaults faults;
  faults.nativeTypeCount = 300;
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_NV12, 8, 2)}, faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  ASSERT_EQ(reader->GetNativeMediaType(0, 299, &type), S_OK);
  GUID subtype{};
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, MFVideoFormat_NV12);
  type->Release();
  EXPECT_EQ(reader->GetNativeMediaType(0, 300, &type), MF_E_NO_MORE_TYPES);
}

TEST_F(StreamFaults, FailedFlushCancelsNothing) {
  winsim::SimStreamFaults faults;
  faults.flushError = E_FAIL;
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, faults);
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  EXPECT_EQ(reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM), E_FAIL);
  EXPECT_TRUE(callback->WaitFor(1));
  EXPECT_TRUE(callback->Flushes().empty());
}

TEST(StreamFaultsFile, AreReadFromTheCameraEntry) {
  winsim::World::Get().LoadJson(R"({"cameras": [{"id": "cam", "vid": 1, "pid": 2, "faults": {
      "unplugAfter": 3, "unplugRefusesReads": true, "nativeTypeZeroError": "0x80070005",
      "refuseReadsAfter": 4, "refuseReadsCode": "0xC00D36B2", "failReadsAfter": 5, "failReadsStatus": "0xC00D3704",
      "stallAfter": 6, "endOfStreamAfter": 7, "nullSampleAfter": 8, "convertFailAfter": 9, "lockFailAfter": 10,
      "zeroLengthAfter": 11, "flushError": "0x80004005", "nativeTypeCount": 300, "streamTickAfter": 12}}]})");
  const winsim::SimStreamFaults faults = winsim::World::Get().Find("cam")->faults;
  EXPECT_EQ(faults.unplugAfter, 3u);
  EXPECT_TRUE(faults.unplugRefusesReads);
  EXPECT_EQ(faults.nativeTypeZeroError, E_ACCESSDENIED);
  EXPECT_EQ(faults.refuseReadsAfter, 4u);
  EXPECT_EQ(faults.refuseReadsCode, MF_E_INVALIDREQUEST);
  EXPECT_EQ(faults.failReadsAfter, 5u);
  EXPECT_EQ(faults.failReadsStatus, MF_E_HW_MFT_FAILED_START_STREAMING);
  EXPECT_EQ(faults.stallAfter, 6u);
  EXPECT_EQ(faults.endOfStreamAfter, 7u);
  EXPECT_EQ(faults.nullSampleAfter, 8u);
  EXPECT_EQ(faults.convertFailAfter, 9u);
  EXPECT_EQ(faults.lockFailAfter, 10u);
  EXPECT_EQ(faults.zeroLengthAfter, 11u);
  EXPECT_EQ(faults.flushError, E_FAIL);
  EXPECT_EQ(faults.nativeTypeCount, 300u);
  EXPECT_EQ(faults.streamTickAfter, 12u);
}

TEST(StreamFaultsFile, UnknownFaultIsNamedWithItsPlace) {
  try {
    winsim::World::Get().LoadJson(R"({"cameras": [{"id": "cam", "vid": 1, "pid": 2, "faults": {"unplug": 1}}]})");
    FAIL() << "accepted";
  } catch (const winsim::WorldError& error) {
    EXPECT_STREQ(error.what(), "<text>: cameras[0].faults: unknown member \"unplug\"");
  }
}

}  // namespace
