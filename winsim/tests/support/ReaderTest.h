// Fixture of the source-reader tests: a world of one camera and readers of it reporting to a recording callback.
#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mfidl.h>
#include <objbase.h>
#include <testsupport/SimWorld.h>
#include <winsim/Clock.h>
#include <winsim/World.h>

#include "RecordingCallback.h"

// Fixed waits follow Sleep's scale, which these tests set to 1/100; frames come on the world's real clock unless a
// test chooses the scaled one.
inline constexpr double kSleepScale = 0.01;
inline constexpr uint32_t kSlowRate = 10;  // frames a second: 100 ms apart
using testsupport::Type;

inline uint64_t CounterOf(const uint8_t* frame, std::size_t offset = 0) {
  uint64_t counter = 0;
  std::memcpy(&counter, frame + offset, sizeof counter);
  return counter;
}

class ReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    winsim::SetSleepScale(kSleepScale);
    winsim::World::Get().Clear();
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  void Attach(std::vector<winsim::SimMediaType> types, testsupport::StreamFaults faults = {},
              const std::string& id = "cam") {
    testsupport::AttachCamera(std::move(types), std::move(faults), id);
  }

  // The activation object of the world's camera at `index`.
  winsim::ComRef<IMFActivate> Device(UINT32 index = 0) {
    winsim::ComRef<IMFAttributes> attributes = NewAttributes();
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    EXPECT_EQ(MFEnumDeviceSources(attributes.Get(), &devices, &count), S_OK);
    winsim::ComRef<IMFActivate> device;
    for (UINT32 i = 0; i < count; ++i) {
      if (i == index) device = winsim::ComRef<IMFActivate>::Share(devices[i]);
      devices[i]->Release();
    }
    CoTaskMemFree(devices);
    return device;
  }

  // A reader of the source `device` activates, reporting to `callback`; the creation's result in `result`.
  winsim::ComRef<IMFSourceReader> Open(IMFActivate* device, IMFSourceReaderCallback* callback,
                                       HRESULT* result = nullptr) {
    IMFMediaSource* source = nullptr;
    HRESULT hr = device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
    IMFSourceReader* reader = nullptr;
    if (SUCCEEDED(hr)) {
      winsim::ComRef<IMFAttributes> attributes = NewAttributes();
      attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback);
      hr = MFCreateSourceReaderFromMediaSource(source, attributes.Get(), &reader);
      source->Release();
    }
    if (result != nullptr) *result = hr;
    return winsim::ComRef<IMFSourceReader>::Adopt(reader);
  }

  winsim::ComRef<IMFSourceReader> Open() { return Open(Device().Get(), callback.Get()); }

  HRESULT Read(IMFSourceReader* reader) {
    return reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
  }

  static winsim::ComRef<IMFAttributes> NewAttributes() {
    IMFAttributes* attributes = nullptr;
    MFCreateAttributes(&attributes, 1);
    return winsim::ComRef<IMFAttributes>::Adopt(attributes);
  }

  winsim::ComRef<RecordingCallback> callback = winsim::ComRef<RecordingCallback>::Adopt(new RecordingCallback);
};

// The bytes of a sample's contiguous buffer.
inline std::vector<uint8_t> BytesOf(IMFSample* sample) {
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) return {};
  BYTE* data = nullptr;
  DWORD length = 0;
  std::vector<uint8_t> bytes;
  if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
    bytes.assign(data, data + length);
    buffer->Unlock();
  }
  buffer->Release();
  return bytes;
}
