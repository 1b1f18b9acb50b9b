// Unplugging a camera and plugging one of the same identity in: the old objects fail, new ones stream.
#include <gtest/gtest.h>
#include <ksproxy.h>
#include <mferror.h>
#include <strmif.h>
#include <vidcap.h>

#include "ComRef.h"
#include "support/ReaderTest.h"

namespace {

using winsim::ComRef;

// The fixture attaches a camera named cam with one YUY2 media type and an extension unit under
// kUnitSet, keeps a copy of its description, and Replace detaches it and attaches that copy again.
// The tests call objects obtained before the replacement and expect each one to fail with
// MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, while objects obtained afterwards work. Device, Open,
// Read, callback and the result helpers come from ReaderTest.
const GUID kUnitSet = {0x0E7A1D35, 0x55C4, 0x4B51, {0x9D, 0x11, 0x30, 0x6C, 0x2A, 0x81, 0x40, 0x07}};

// Query uses EXPECT rather than ASSERT so that it can return a value; when QueryInterface fails,
// result stays null and the ComRef is built from null.
template <class Interface>
ComRef<Interface> Query(IUnknown* object, REFIID iid) {
  Interface* result = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
  return ComRef<Interface>::Adopt(result);
}

class Replug : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    Attach({Type(MFVideoFormat_YUY2, 4, 2)});
    winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) {
      camera.extensionUnit.emplace();
      camera.extensionUnit->guid = kUnitSet;
    });
    // The copy is taken after Update so that Replace brings the extension unit back too.
    description_ = *winsim::World::Get().Find("cam");
  }

  // The camera leaves and one with the same identity arrives.
  void Replace() {
    ASSERT_TRUE(winsim::World::Get().Detach("cam"));
    winsim::World::Get().Attach(description_);
  }

  static ComRef<IMFMediaSource> Activate(IMFActivate* device) {
    IMFMediaSource* source = nullptr;
    EXPECT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
    return ComRef<IMFMediaSource>::Adopt(source);
  }

  winsim::SimCamera description_;
};

TEST_F(Replug, OldObjectsFailAsUnplugged) {
  const ComRef<IMFActivate> device = Device();
  const ComRef<IMFMediaSource> source = Activate(device.Get());
  const auto procAmp = Query<IAMVideoProcAmp>(source.Get(), IID_IAMVideoProcAmp);
  const auto topology = Query<IKsTopologyInfo>(source.Get(), IID_IKsTopologyInfo);
  IKsControl* node = nullptr;
  ASSERT_EQ(topology->CreateNodeInstance(2, IID_IKsControl, reinterpret_cast<void**>(&node)), S_OK);
  const auto unit = ComRef<IKsControl>::Adopt(node);
  const ComRef<IMFSourceReader> reader = Open(device.Get(), callback.Get());
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  ASSERT_EQ(callback->Results()[0].status, S_OK);

  // The request asks node 2 for property 1 of the unit's set; it must succeed before Replace, so
  // that the later failure comes from the replug alone.
  KSP_NODE request{};
  request.Property.Set = kUnitSet;
  request.Property.Id = 1;
  request.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
  request.NodeId = 2;
  uint8_t version[4] = {};
  ULONG returned = 0;
  ASSERT_EQ(unit->KsProperty(&request.Property, sizeof request, version, sizeof version, &returned), S_OK);

  Replace();

  long value = 0, flags = 0;
  EXPECT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  EXPECT_EQ(unit->KsProperty(&request.Property, sizeof request, version, sizeof version, &returned),
            MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  EXPECT_EQ(topology->CreateNodeInstance(1, IID_IKsControl, reinterpret_cast<void**>(&node)),
            MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  // The old reader still takes the request, and the loss arrives as the status of the second
  // callback result rather than from Read.
  ASSERT_EQ(Read(reader.Get()), S_OK);  // accepted, completed with the loss
  ASSERT_TRUE(callback->WaitFor(2));
  EXPECT_EQ(callback->Results()[1].status, MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  // Even a new source reader built over the old source is refused.
  IMFSourceReader* again = nullptr;
  const ComRef<IMFAttributes> attributes = NewAttributes();
  attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), &again),
            MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
}

// The fresh camera's stream starts at its own frame 1. Frames come on demand (the scaled clock at a Sleep scale of
// zero), so that the first frame taken is frame 1 however late the read comes.
TEST_F(Replug, NewEnumerationActivatesAndStreamsWhileOldObjectsLive) {
  winsim::SetSleepScale(0);
  winsim::World::Get().SetFrameClock(winsim::FrameClock::kScaled);
  const ComRef<IMFActivate> oldDevice = Device();
  const ComRef<IMFSourceReader> oldReader = Open(oldDevice.Get(), callback.Get());
  ASSERT_EQ(Read(oldReader.Get()), S_OK);  // the old reader holds the old camera's stream
  ASSERT_TRUE(callback->WaitFor(1));

  Replace();

  const auto fresh = ComRef<RecordingCallback>::Adopt(new RecordingCallback);
  // Device is called again after Replace, so this activation object comes from the new camera
  // while oldReader still holds the old one.
  const ComRef<IMFSourceReader> reader = Open(Device().Get(), fresh.Get());
  ASSERT_TRUE(reader);
  IMFMediaType* type = nullptr;
  ASSERT_EQ(reader->GetNativeMediaType(0, 0, &type), S_OK);
  type->Release();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(fresh->WaitFor(1));
  const ReadResult result = fresh->Results()[0];
  ASSERT_EQ(result.status, S_OK);
  ASSERT_TRUE(result.sample);
  // The counter in the first sample's bytes is 1, the new camera's first frame, not a continuation
  // of the old camera's frames.
  EXPECT_EQ(CounterOf(BytesOf(result.sample.Get()).data()), 1u);
}

// Attach with an id already in the world, with no Detach first, invalidates the previous device's
// objects just as Replace does, and a fresh activation works.
TEST_F(Replug, AttachingTheSameIdReplacesTheDevice) {
  const ComRef<IMFMediaSource> source = Activate(Device().Get());
  const auto procAmp = Query<IAMVideoProcAmp>(source.Get(), IID_IAMVideoProcAmp);
  winsim::World::Get().Attach(description_);
  long value = 0, flags = 0;
  EXPECT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  const ComRef<IMFMediaSource> fresh = Activate(Device().Get());
  EXPECT_EQ(Query<IAMVideoProcAmp>(fresh.Get(), IID_IAMVideoProcAmp)->Get(VideoProcAmp_Brightness, &value, &flags),
            S_OK);
}

}  // namespace
