// The asynchronous source reader: creation, media types, frames at the device's rate, flushing and release.
#include <thread>

#include <gtest/gtest.h>
#include <mferror.h>

#include "support/ReaderTest.h"

namespace {

using namespace std::chrono_literals;

// Waits long enough for several frames of a slow camera to have come, had they been asked for.
void WaitSeveralSlowFrames() { std::this_thread::sleep_for(350ms); }

using SourceReader = ReaderTest;

TEST_F(SourceReader, NeedsTheAsynchronousCallback) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  IMFMediaSource* source = nullptr;
  ASSERT_EQ(Device()->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
  IMFSourceReader* reader = nullptr;
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, nullptr, &reader), E_NOTIMPL);
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, NewAttributes().Get(), &reader), E_NOTIMPL);
  EXPECT_EQ(reader, nullptr);
  source->Release();
}

TEST_F(SourceReader, IsRefusedForAShutDownSourceOrADetachedCamera) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFActivate> device = Device();
  IMFMediaSource* source = nullptr;
  ASSERT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
  const winsim::ComRef<IMFAttributes> attributes = NewAttributes();
  attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
  IMFSourceReader* reader = nullptr;

  winsim::World::Get().Detach("cam");
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes.Get(), &reader),
            MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  device->ShutdownObject();
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes.Get(), &reader), MF_E_SHUTDOWN);
  EXPECT_EQ(reader, nullptr);
  source->Release();
}

TEST_F(SourceReader, ListsTheNativeTypesAndStartsInTheFirst) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_MJPG, 8, 6, 15, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  for (DWORD stream : {DWORD{0}, DWORD{MF_SOURCE_READER_FIRST_VIDEO_STREAM}}) {
    IMFMediaType* type = nullptr;
    ASSERT_EQ(reader->GetNativeMediaType(stream, 1, &type), S_OK);
    GUID subtype{};
    UINT32 width = 0, height = 0;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    EXPECT_EQ(subtype, MFVideoFormat_MJPG);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 6u);
    type->Release();
    EXPECT_EQ(reader->GetNativeMediaType(stream, 2, &type), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(type, nullptr);
  }
  IMFMediaType* type = nullptr;
  EXPECT_EQ(reader->GetNativeMediaType(1, 0, &type), MF_E_INVALIDSTREAMNUMBER);

  IMFMediaType* current = nullptr;
  IMFMediaType* native = nullptr;
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &current), S_OK);
  ASSERT_EQ(reader->GetNativeMediaType(0, 0, &native), S_OK);
  UINT32 currentCount = 0, nativeCount = 0;
  current->GetCount(&currentCount);
  native->GetCount(&nativeCount);
  EXPECT_EQ(currentCount, nativeCount);
  GUID subtype{};
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, MFVideoFormat_YUY2);
  current->Release();
  native->Release();
}

TEST_F(SourceReader, ReadSampleReturnsAtOnceAndFramesComeInOrderOnTheReadersThread) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1, kSlowRateDenominator)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  EXPECT_TRUE(callback->Results().empty());
  ASSERT_TRUE(callback->WaitFor(1));
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));

  const std::vector<ReadResult> results = callback->Results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, S_OK);
    EXPECT_EQ(results[i].stream, 0u);
    EXPECT_EQ(results[i].flags, 0u);
    EXPECT_EQ(results[i].timestamp, static_cast<LONGLONG>(i) * 100'000'000);  // 10 s apart, in 100 ns units
    EXPECT_NE(results[i].thread, std::this_thread::get_id());
    ASSERT_TRUE(results[i].sample);
    const std::vector<uint8_t> frame = BytesOf(results[i].sample.Get());
    ASSERT_EQ(frame.size(), 16u);
    EXPECT_EQ(CounterOf(frame.data()), i + 1);
    LONGLONG time = -1;
    results[i].sample->GetSampleTime(&time);
    EXPECT_EQ(time, results[i].timestamp);
  }
}

struct RefusedReadRow {
  const char* name;
  DWORD stream;
  bool withOutputs;
  HRESULT result;
};

void PrintTo(const RefusedReadRow& row, std::ostream* out) { *out << row.name; }

class RefusedRead : public ReaderTest, public testing::WithParamInterface<RefusedReadRow> {};

TEST_P(RefusedRead, IsAnsweredAtOnce) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  DWORD flags = 0;
  EXPECT_EQ(
      reader->ReadSample(GetParam().stream, 0, nullptr, GetParam().withOutputs ? &flags : nullptr, nullptr, nullptr),
      GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRead,
                         testing::Values(RefusedReadRow{"OutputArguments", 0, true, E_INVALIDARG},
                                         RefusedReadRow{"UnknownStream", 1, false, MF_E_INVALIDSTREAMNUMBER}));

struct CurrentTypeRow {
  const char* name;
  const GUID* native;
  const GUID* read;
  uint32_t width;
  HRESULT result;
  std::size_t frameLength;  // of a frame read afterwards
};

void PrintTo(const CurrentTypeRow& row, std::ostream* out) { *out << row.name; }

class CurrentType : public ReaderTest, public testing::WithParamInterface<CurrentTypeRow> {};

TEST_P(CurrentType, IsTakenWhenTheSizeIsNativeAndTheSubtypeConverts) {
  const CurrentTypeRow& row = GetParam();
  Attach({Type(MFVideoFormat_YUY2, 640, 480), Type(*row.native, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  MFCreateMediaType(&type);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, *row.read);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, row.width, 2);
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, type), row.result);
  type->Release();

  IMFMediaType* current = nullptr;
  ASSERT_EQ(reader->GetCurrentMediaType(0, &current), S_OK);
  GUID subtype{};
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  current->Release();
  EXPECT_EQ(subtype, SUCCEEDED(row.result) ? *row.read : MFVideoFormat_YUY2);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(BytesOf(callback->Results()[0].sample.Get()).size(), row.frameLength);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, CurrentType,
    testing::Values(CurrentTypeRow{"Native", &MFVideoFormat_UYVY, &MFVideoFormat_UYVY, 4, S_OK, 16},
                    CurrentTypeRow{"MjpgReadAsYuy2", &MFVideoFormat_MJPG, &MFVideoFormat_YUY2, 4, S_OK, 16},
                    CurrentTypeRow{"Yuy2ReadAsNv12", &MFVideoFormat_YUY2, &MFVideoFormat_NV12, 4, S_OK, 12},
                    CurrentTypeRow{"Nv12ReadAsUyvy", &MFVideoFormat_NV12, &MFVideoFormat_UYVY, 4, S_OK, 16},
                    CurrentTypeRow{"Yuy2ReadAsMjpg", &MFVideoFormat_YUY2, &MFVideoFormat_MJPG, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"SizeNotNative", &MFVideoFormat_YUY2, &MFVideoFormat_YUY2, 8, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2}));

TEST_F(SourceReader, FlushCancelsThePendingRequestAndReportsBeforeReturning) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1, kSlowRateDenominator)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_EQ(reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM), S_OK);
  EXPECT_EQ(callback->Flushes(), 1);
  WaitSeveralSlowFrames();
  EXPECT_TRUE(callback->Results().empty());

  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(CounterOf(BytesOf(callback->Results()[0].sample.Get()).data()), 1u);
}

TEST_F(SourceReader, HoldsTheCallbackAndItsReleaseEndsTheReads) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1000, 1)});
  winsim::ComRef<IMFSourceReader> reader = Open();
  EXPECT_EQ(callback->AddRef(), 3u);  // the fixture's, the reader's and this one
  callback->Release();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Read(reader.Get()), S_OK);
  reader = {};
  const std::size_t completed = callback->Results().size();
  EXPECT_EQ(callback->AddRef(), 2u);
  callback->Release();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(callback->Results().size(), completed);
}

struct HandOverRow {
  const char* name;
  void (*end)(winsim::ComRef<IMFSourceReader>& reader, IMFActivate* device);  // ends the first reader's stream
};

void PrintTo(const HandOverRow& row, std::ostream* out) { *out << row.name; }

class HandOver : public ReaderTest, public testing::WithParamInterface<HandOverRow> {};

TEST_P(HandOver, AnotherReaderOfAStreamingCameraIsRefusedUntilTheStreamEnds) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)});
  const winsim::ComRef<IMFActivate> firstDevice = Device();
  winsim::ComRef<IMFSourceReader> first = Open(firstDevice.Get(), callback.Get());
  const winsim::ComRef<IMFSourceReader> second = Open(Device().Get(), callback.Get());
  ASSERT_EQ(Read(first.Get()), S_OK);

  IMFMediaType* type = nullptr;
  EXPECT_EQ(second->GetNativeMediaType(0, 0, &type), E_ACCESSDENIED);
  ASSERT_EQ(second->GetNativeMediaType(0, 1, &type), S_OK);
  type->Release();
  EXPECT_EQ(Read(second.Get()), E_ACCESSDENIED);

  GetParam().end(first, firstDevice.Get());
  EXPECT_EQ(Read(second.Get()), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HandOver,
    testing::Values(HandOverRow{"Released", [](winsim::ComRef<IMFSourceReader>& reader, IMFActivate*) { reader = {}; }},
                    HandOverRow{"SourceShutDown", [](winsim::ComRef<IMFSourceReader>&,
                                                     IMFActivate* device) { device->ShutdownObject(); }}),
    [](const testing::TestParamInfo<HandOverRow>& info) { return info.param.name; });

}  // namespace
