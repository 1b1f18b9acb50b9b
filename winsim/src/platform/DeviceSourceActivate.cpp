// Activation objects of the simulated video capture devices and their enumeration.
#include <mutex>
#include <utility>

#include <mferror.h>
#include <mfidl.h>
#include <objbase.h>
#include <winsim/World.h>

#include "AttributeObject.h"
#include "ComRef.h"
#include "HostFaultTable.h"
#include "MediaSource.h"
#include "PlatformCallCounter.h"
#include "UsbTree.h"

namespace winsim {

namespace {

// One camera of the world: its name and link as attributes, and the media source it creates on demand. Holds
// the camera weakly: once it has left the world, activation fails. Thread-safe.
class DeviceSourceActivate final : public AttributeObject<IMFActivate> {
 public:
  // The attributes are fixed at construction from the camera's description; the camera itself is
  // kept only as a weak pointer.
  DeviceSourceActivate(const SimCamera& camera, std::weak_ptr<UvcCamera> device) : device_(std::move(device)) {
    // A camera without a friendly name gets no name attribute.
    if (camera.friendlyName) SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, camera.friendlyName->c_str());
    // The link attribute is set when the camera gives no link or a non-empty one; only an
    // explicitly empty link leaves it out.
    if (!camera.symbolicLink || !camera.symbolicLink->empty()) {
      SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, SymbolicLinkOf(camera).c_str());
    }
  }

  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const std::shared_ptr<UvcCamera> held = device_.lock();
    // The activation gate is passed before mutex_ is taken, so a held open does not block
    // ShutdownObject or DetachObject on the lock.
    if (const auto gate = held ? held->Description().activationGate : nullptr) gate->Pass();  // a held open
    std::lock_guard lock(mutex_);
    // The source is made once and shared by later calls until it is shut down or detached. After
    // that, the next call makes a fresh source.
    if (!source_) {
      const std::shared_ptr<UvcCamera> device = device_.lock();
      // The device is checked only when a source must be made. A camera that has left the world or
      // is not present gives MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED.
      if (!device || !device->Present()) return MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
      // Adopt takes over the reference that new gives.
      source_ = ComRef<MediaSource>::Adopt(new MediaSource(device));
    }
    // The caller gets its own reference through QueryInterface.
    return source_->QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE ShutdownObject() override {
    // The source is taken out under the lock, and Shutdown runs after the lock is released, so it
    // is never called with mutex_ held.
    const ComRef<MediaSource> source = TakeSource();
    if (source) source->Shutdown();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DetachObject() override {
    // Drops this object's reference without shutting the source down; the returned ComRef releases
    // it.
    TakeSource();
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFActivate || AttributeObject::Answers(riid); }

 private:
  ComRef<MediaSource> TakeSource() {
    std::lock_guard lock(mutex_);
    return std::exchange(source_, {});
  }

  const std::weak_ptr<UvcCamera> device_;
  std::mutex mutex_;
  ComRef<MediaSource> source_;
};

}  // namespace

}  // namespace winsim

HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** activates, UINT32* count) {
  WINSIM_COUNT_CALL();
  if (attributes == nullptr || activates == nullptr || count == nullptr) return E_POINTER;
  *activates = nullptr;
  *count = 0;
  if (const auto failure = winsim::TakeHostFault(winsim::HostCall::kMFEnumDeviceSources)) {
    return static_cast<HRESULT>(*failure);
  }
  GUID sourceType{};
  const HRESULT hr = attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &sourceType);
  if (FAILED(hr)) return hr;
  // Any other source type succeeds with no devices.
  if (sourceType != MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID) return S_OK;  // no other kind of device here

  const std::shared_ptr<const winsim::UsbTree> world = winsim::World::Get().Topology();
  const std::vector<winsim::SimCamera>& cameras = world->Cameras();
  // With no cameras, *activates stays null and *count stays 0.
  if (cameras.empty()) return S_OK;
  // The array comes from task memory, so the caller releases each entry and then frees the array
  // with CoTaskMemFree.
  auto* array = static_cast<IMFActivate**>(CoTaskMemAlloc(cameras.size() * sizeof(IMFActivate*)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // Cameras() and Devices() are indexed alike. Each activate starts with the single reference
    // from new, which passes to the caller.
    array[i] = new winsim::DeviceSourceActivate(cameras[i], world->Devices()[i]);
  }
  *activates = array;
  *count = static_cast<UINT32>(cameras.size());
  return S_OK;
}
