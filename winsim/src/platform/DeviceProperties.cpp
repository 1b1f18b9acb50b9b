// The DirectShow property interfaces of a simulated camera's media source.
#include "DeviceProperties.h"

#include <functional>

#include "PropertyTable.h"
#include "SourcePart.h"
#include "faults/FaultyCall.h"

namespace winsim {

namespace {

using Table = UvcCamera::Table;

// Interface is IAMVideoProcAmp or IAMCameraControl, over the camera's table `table`. Thread-safe.
template <class Interface>
class DeviceProperties final : public SourcePart<Interface> {
 public:
  // table selects which of the camera's property tables is used, and set names the property set in
  // each call record.
  DeviceProperties(ComRef<MediaSource> source, const IID& iid, Table table, PropertyCall::Set set)
      : SourcePart<Interface>(std::move(source)), iid_(iid), table_(table), set_(set) {}

  HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                     long* caps) override {
    // Every out-pointer is checked before the camera is reached, so a null pointer gives E_POINTER
    // without meeting a fault.
    if (min == nullptr || max == nullptr || step == nullptr || defaultValue == nullptr || caps == nullptr) {
      return E_POINTER;
    }
    // The property is recorded as uint32_t for fault matching, while the table still gets the
    // signed value.
    return Use({set_, Verb::kRange, static_cast<uint32_t>(property)},
               [&](PropertyTable& table) { return table.Range(property, *min, *max, *step, *defaultValue, *caps); });
  }

  HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) override {
    return Use({set_, Verb::kSet, static_cast<uint32_t>(property)},
               [&](PropertyTable& table) { return table.Set(property, value, flags); });
  }

  HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) override {
    if (value == nullptr || flags == nullptr) return E_POINTER;
    return Use({set_, Verb::kGet, static_cast<uint32_t>(property)},
               [&](PropertyTable& table) { return table.Get(property, *value, *flags); });
  }

 protected:
  // Answers only the interface identifier passed at construction.
  bool Answers(REFIID riid) const override { return riid == iid_; }

 private:
  ~DeviceProperties() override = default;

  using Verb = PropertyCall::Verb;

  // `call` on the table, through the fault the property call meets.
  HRESULT Use(const PropertyCall& request, const std::function<HRESULT(PropertyTable&)>& call) const {
    return this->Source()->UseCamera([&](UvcCamera& camera) {
      // When the camera has a property gate, the request passes it first, ahead of both the fault
      // and the table.
      if (const std::shared_ptr<RequestGate> gate = camera.PropertyGate()) gate->Pass();  // a held request
      // AnswerCall gets the fault this request meets and, as the alternative, the table call run
      // through the camera.
      return AnswerCall(camera.PropertyFault(request), [&] { return camera.UseProperties(table_, call); });
    });
  }

  const IID iid_;
  const Table table_;
  const PropertyCall::Set set_;
};

}  // namespace

IAMVideoProcAmp* NewVideoProcAmp(ComRef<MediaSource> source) {
  // The table is named by a member pointer into SimCamera, and the set label picks the ProcAmp
  // calls for fault matching.
  return new DeviceProperties<IAMVideoProcAmp>(std::move(source), IID_IAMVideoProcAmp, &SimCamera::procAmp,
                                               PropertyCall::Set::kProcAmp);
}

IAMCameraControl* NewCameraControl(ComRef<MediaSource> source) {
  // The same class as the ProcAmp object, over the camera-control table and its set label.
  return new DeviceProperties<IAMCameraControl>(std::move(source), IID_IAMCameraControl, &SimCamera::cameraControl,
                                                PropertyCall::Set::kCameraControl);
}

}  // namespace winsim
