// The source-reader callback: its interfaces and count, newest-frame storage, hand-out and status mapping.
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>

#include "platform/windows/ComHeld.h"
#include "platform/windows/SourceReaderCB.h"
#include "support/LogCapture.h"
#include "support/StreamerFixture.h"

namespace {

ComHeld<SourceReaderCB> NewCallback() {
  // The event is auto-reset and starts unsignalled, so each completed read wakes exactly one wait.
  return ComHeld<SourceReaderCB>(new SourceReaderCB(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
}

// A sample of one buffer holding `bytes`, of `maxLength` bytes at most (at least the bytes').
ComHeld<IMFSample> SampleOf(std::vector<uint8_t> bytes, DWORD maxLength = 0) {
  IMFMediaBuffer* buffer = nullptr;
  // The buffer's maximum length is the larger of the two: 10 bytes with maxLength 16 gives a
  // 16-byte buffer whose current length is 10.
  MFCreateMemoryBuffer(std::max<DWORD>(maxLength, static_cast<DWORD>(bytes.size())), &buffer);
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::copy(bytes.begin(), bytes.end(), data);
  buffer->Unlock();
  // The current length marks the valid bytes; the maximum length is what the callback compares
  // against the format's expected size.
  buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  IMFSample* sample = nullptr;
  MFCreateSample(&sample);
  sample->AddBuffer(buffer);
  // AddBuffer takes its own reference, so releasing ours leaves the sample as the buffer's only
  // owner.
  buffer->Release();
  return ComHeld<IMFSample>(sample);
}

struct InterfaceRow {
  const char* name;
  const IID* iid;
  HRESULT result;
};

class CallbackInterface : public testing::TestWithParam<InterfaceRow> {};

TEST_P(CallbackInterface, IsAnsweredWithItselfCountedOrRefused) {
  // release takes the holder's one reference out, so the count starts at 1; a successful
  // QueryInterface adds one, which makes AddRef return 3 instead of 2.
  SourceReaderCB* callback = NewCallback().release();
  // A non-null sentinel shows that a refused query writes nullptr into the output.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(callback->QueryInterface(*GetParam().iid, &object), GetParam().result);
  const bool answered = SUCCEEDED(GetParam().result);
  // Both accepted interfaces hand out the IMFSourceReaderCallback base pointer, IUnknown included.
  EXPECT_EQ(object, answered ? static_cast<IMFSourceReaderCallback*>(callback) : nullptr);
  EXPECT_EQ(callback->AddRef(), answered ? 3u : 2u);
  EXPECT_EQ(callback->Release(), answered ? 2u : 1u);
  if (answered) {
    EXPECT_EQ(callback->Release(), 1u);
  }
  // The last release reaches 0 in every case, so no reference leaks from either branch.
  EXPECT_EQ(callback->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, CallbackInterface,
                         testing::Values(InterfaceRow{"Callback", &IID_IMFSourceReaderCallback, S_OK},
                                         InterfaceRow{"Unknown", &IID_IUnknown, S_OK},
                                         InterfaceRow{"MediaType", &IID_IMFMediaType, E_NOINTERFACE}),
                         RowName());

class Callback : public testing::Test {
 protected:
  // Trace is the most verbose level, so lines below error level are logged too and the Has checks
  // can find them.
  void SetUp() override { ZkSetLogLevel(ZK_LOG_LEVEL_TRACE); }

  // Waits without time: the read must have completed already.
  HRESULT Wait(int* endOfStream = nullptr) {
    int ignored = 0;
    // A zero timeout makes the wait a poll; passing the current FormatSets count marks the call as
    // begun after the latest format set.
    return callback->WaitForSample(0, endOfStream != nullptr ? endOfStream : &ignored, callback->FormatSets());
  }
  std::vector<uint8_t> Take() {
    // size goes in as the capacity, 64 bytes, and comes back as the bytes copied; any nonzero
    // result yields an empty vector.
    std::vector<uint8_t> buffer(64);
    int size = static_cast<int>(buffer.size());
    if (callback->GetImageSample(buffer.data(), &size, callback->FormatSets()) != 0) return {};
    buffer.resize(static_cast<std::size_t>(size));
    return buffer;
  }

  LogCapture log;
  ComHeld<SourceReaderCB> callback = NewCallback();
};

TEST_F(Callback, KeepsTheNewestFrameAndHandsItOutOnce) {
  // Two reads complete before any wait: the second frame replaces the first instead of queueing
  // behind it.
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({1, 2, 3}).get());
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({4, 5}).get());
  EXPECT_EQ(Wait(), S_OK);
  EXPECT_EQ(Take(), std::vector<uint8_t>({4, 5}));
  // A frame is handed out once; the next take finds none and logs the nullptr failure.
  EXPECT_EQ(Take(), std::vector<uint8_t>());
  EXPECT_TRUE(log.Has("] GetImageSample FAILED, imgData or sampleData is nullptr"));
  EXPECT_EQ(Wait(), E_PENDING);  // one completed read wakes one wait
}

TEST_F(Callback, ReadWithoutSampleLeavesTheStoredFrame) {
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({7}).get());
  // A successful read without a sample keeps the stored frame but turns the wait's result into
  // S_FALSE.
  callback->OnReadSample(S_OK, 0, 0, 0, nullptr);
  EXPECT_EQ(Wait(), S_FALSE);
  EXPECT_EQ(Take(), std::vector<uint8_t>({7}));
}

TEST_F(Callback, EndOfStreamStaysReported) {
  callback->OnReadSample(S_OK, 0, MF_SOURCE_READERF_ENDOFSTREAM, 0, nullptr);
  int endOfStream = 0;
  EXPECT_EQ(Wait(&endOfStream), S_FALSE);
  EXPECT_EQ(endOfStream, 1);
  // A later read with a frame makes the wait S_OK, but the end-of-stream flag stays 1.
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({1}).get());
  EXPECT_EQ(Wait(&endOfStream), S_OK);
  EXPECT_EQ(endOfStream, 1);
}

struct NoticeRow {
  const char* name;
  DWORD maxLength;
  bool notice;
};

class BufferSizeNotice : public Callback, public testing::WithParamInterface<NoticeRow> {};

TEST_P(BufferSizeNotice, ComparesTheMaximumWithTwoBytesAPixel) {
  // A 4x2 YUY2 frame at two bytes a pixel is 4 * 2 * 2 = 16 bytes; a 20-byte buffer differs and
  // draws the notice.
  callback->SetFormat(Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2));
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf(std::vector<uint8_t>(10, 9), GetParam().maxLength).get());
  EXPECT_EQ(log.Has("] Buffer size is not correct! Buffer Size: " + std::to_string(GetParam().maxLength) +
                    ", Expected Size: 16"),
            GetParam().notice);
  EXPECT_EQ(Wait(), S_OK);
  // The notice is only logged: the 10 valid bytes are handed out either way.
  EXPECT_EQ(Take(), std::vector<uint8_t>(10, 9));
}

INSTANTIATE_TEST_SUITE_P(Buffers, BufferSizeNotice,
                         testing::Values(NoticeRow{"Expected", 16, false}, NoticeRow{"Other", 20, true}), RowName());

struct LengthRow {
  const char* name;
  ZK_IMAGE_FORMAT format;
  std::size_t length;  // of the sample; one 4x2 frame is 16 bytes of YUY2 or UYVY, 12 of NV12
  int result;
};

class FrameLengthWithoutCapacity : public Callback, public testing::WithParamInterface<LengthRow> {};

// Without a capacity the buffer holds one frame of the format: a longer uncompressed frame is never copied.
TEST_P(FrameLengthWithoutCapacity, BoundsTheCopyByTheFormat) {
  const LengthRow& row = GetParam();
  callback->SetFormat(Format(0, 4, 2, row.format));
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf(std::vector<uint8_t>(row.length, 9)).get());
  ASSERT_EQ(Wait(), S_OK);
  // Pre-filling with 0xAA shows whether the last byte of the sample was copied, since copied bytes
  // are 9.
  std::vector<uint8_t> buffer(64, 0xAA);
  // A size of 0 passes no capacity, so the format's one-frame size is the only bound on the copy.
  int size = 0;
  EXPECT_EQ(callback->GetImageSample(buffer.data(), &size, callback->FormatSets()), row.result);
  EXPECT_EQ(buffer[row.length - 1] == 9, row.result == 0);
  // The frame size is written as length - 1 because every refused row is exactly one byte over: 17
  // against 16 for YUY2 and UYVY, 13 against 12 for NV12.
  EXPECT_EQ(log.Has("] GetImageSample FAILED, the frame of " + std::to_string(row.length) +
                    " bytes exceeds one frame of the format, " + std::to_string(row.length - 1) + " bytes"),
            row.result != 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameLengthWithoutCapacity,
                         testing::Values(LengthRow{"Yuy2Longer", ZK_IMAGE_FORMAT_YUY2, 17, -1},
                                         LengthRow{"UyvyLonger", ZK_IMAGE_FORMAT_UYVY, 17, -1},
                                         LengthRow{"Nv12Longer", ZK_IMAGE_FORMAT_NV12, 13, -1},
                                         LengthRow{"Nv12OneFrame", ZK_IMAGE_FORMAT_NV12, 12, 0},
                                         LengthRow{"Yuy2Shorter", ZK_IMAGE_FORMAT_YUY2, 10, 0},
                                         LengthRow{"MjpgOfAnyLength", ZK_IMAGE_FORMAT_MJPG, 40, 0}),
                         RowName());

TEST_F(Callback, SettingTheFormatDropsTheKeptFrameAndEarlierReadsOnly) {
  // ReadAsked counts requests; SetFormat drops the kept frame and disowns completions of reads
  // asked before it, so the frame {2} below belongs to the second request and is discarded.
  callback->ReadAsked();
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({1}).get());
  callback->ReadAsked();
  callback->SetFormat(Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2));
  EXPECT_EQ(Wait(), E_PENDING);  // the kept frame is gone
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({2}).get());
  EXPECT_EQ(Wait(), E_PENDING);  // the read asked before the set
  callback->ReadAsked();
  // Only a read asked after the format set delivers a frame that can be taken.
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({3}).get());
  EXPECT_EQ(Wait(), S_OK);
  EXPECT_EQ(Take(), std::vector<uint8_t>({3}));
}

// A call that began before a format set takes no frame of the new format: its wait ends, passing the wake on, and the
// frame stays for the next call.
TEST_F(Callback, ACallThatBeganBeforeAFormatSetTakesNoFrame) {
  // Format-set count captured before the set, standing in for a call that began earlier.
  const uint64_t before = callback->FormatSets();
  callback->SetFormat(Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2));
  callback->ReadAsked();
  callback->OnReadSample(S_OK, 0, 0, 0, SampleOf({5}).get());
  int endOfStream = 0;
  // The stale wait returns E_PENDING without consuming the wake, which is why the
  // current-generation Wait below still returns S_OK.
  EXPECT_EQ(callback->WaitForSample(0, &endOfStream, before), E_PENDING);
  std::vector<uint8_t> buffer(1);
  int size = 0;
  // The frame of the new format is refused to the stale call and stays stored for the next one.
  EXPECT_EQ(callback->GetImageSample(buffer.data(), &size, before), -1);
  EXPECT_TRUE(log.Has("] GetImageSample FAILED, the format was set during the call"));
  EXPECT_EQ(Wait(), S_OK);
  EXPECT_EQ(Take(), std::vector<uint8_t>({5}));
}

struct StatusRow {
  const char* name;
  HRESULT status;
  int result;
  const char* line;
};

class ResultStatus : public Callback, public testing::WithParamInterface<StatusRow> {};

TEST_P(ResultStatus, MapsTheStoredStatus) {
  // The callback prints failing statuses to standard output, so it is captured around the read.
  testing::internal::CaptureStdout();
  callback->OnReadSample(GetParam().status, 0, 0, 0, nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The longest line is 23 characters of text, 8 hex digits and a newline, 33 bytes with the
  // terminator, within 40.
  char expected[40];
  std::snprintf(expected, sizeof expected, "Source Reader error: 0x%X\n", static_cast<unsigned>(GetParam().status));
  EXPECT_EQ(printed, FAILED(GetParam().status) ? expected : "");
  // A successful read without a sample is stored as S_FALSE; failure codes come back unchanged.
  EXPECT_EQ(Wait(), GetParam().status == S_OK ? S_FALSE : GetParam().status);
  EXPECT_EQ(callback->GetResultStatus(), GetParam().result);
  EXPECT_TRUE(log.Has(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ResultStatus,
                         testing::Values(StatusRow{"FailedStartStreaming", MF_E_HW_MFT_FAILED_START_STREAMING, -2,
                                                   "] MF_E_HW_MFT_FAILED_START_STREAMING: ZR_ERROR=-2"},
                                         StatusRow{"DeviceInvalidated", MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, -3,
                                                   "] MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: ZR_ERROR=-3"},
                                         StatusRow{"OtherFailure", E_FAIL, -1, "] m_hrStatus=0x80004005, ZR_ERROR=-1"},
                                         StatusRow{"NoSample", S_OK, -1, "] m_hrStatus=0x00000001, ZR_ERROR=-1"}),
                         RowName());

TEST(CallbackWait, FailedWaitReportsTheLastError) {
  const ComHeld<SourceReaderCB> callback(new SourceReaderCB(nullptr));
  int endOfStream = 7;
  // With no event to wait on, the wait fails with E_HANDLE and clears the end-of-stream output
  // from 7 to 0.
  EXPECT_EQ(callback->WaitForSample(0, &endOfStream, 0), E_HANDLE);
  EXPECT_EQ(endOfStream, 0);
}

TEST_F(Callback, FreshCallbackMapsItsZeroStatus) {
  // A fresh callback holds status 0, which waits as pending and maps to -1.
  EXPECT_EQ(Wait(), E_PENDING);
  EXPECT_EQ(callback->GetResultStatus(), -1);
  EXPECT_TRUE(log.Has("] m_hrStatus=0x00000000, ZR_ERROR=-1"));
}

}  // namespace
