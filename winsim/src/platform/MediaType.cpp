// IMFMediaType over an attribute store, and media types made from simulated attribute lists.
#include <winsim/MediaTypeObject.h>

#include <type_traits>

#include <mfapi.h>

#include "AttributeObject.h"

namespace winsim {

namespace {

class MediaType final : public AttributeObject<IMFMediaType> {
 public:
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) override { return GetGUID(MF_MT_MAJOR_TYPE, majorType); }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFMediaType || AttributeObject::Answers(riid); }
};

// Stands for an object-valued attribute of a simulated type; it has no interface beyond IUnknown.
class PlaceholderObject final : public ComObject<IUnknown> {
 protected:
  bool Answers(REFIID) const override { return false; }
};

StoredValue ToStoredValue(const AttributeValue& value) {
  return std::visit(
      [](const auto& simulated) -> StoredValue {
        using T = std::decay_t<decltype(simulated)>;
        if constexpr (std::is_same_v<T, UnknownValue>) {
          return ComRef<IUnknown>::Adopt(new PlaceholderObject);
        } else {
          return StoredValue(std::in_place_type<T>, simulated);
        }
      },
      value);
}

}  // namespace

IMFMediaType* CreateMediaType(const SimMediaType& type) {
  auto* created = new MediaType;
  for (const MediaAttribute& attribute : type.attributes)
    SetValue(created, attribute.key, ToStoredValue(attribute.value));
  return created;
}

}  // namespace winsim

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = winsim::CreateMediaType({});
  return S_OK;
}
