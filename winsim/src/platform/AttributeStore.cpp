// The ordered, typed attribute store.
#include "AttributeStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <mferror.h>
#include <objbase.h>

namespace winsim {

namespace {

// Indexed by StoredValue's alternative index, so its order must follow the variant; the
// MF_ATTRIBUTE values equal the matching PROPVARIANT VARTYPEs, which ToPropVariant relies on.
constexpr MF_ATTRIBUTE_TYPE kTypeOf[] = {MF_ATTRIBUTE_UINT32,  MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                         MF_ATTRIBUTE_GUID,    MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB,
                                         MF_ATTRIBUTE_IUNKNOWN};
static_assert(std::size(kTypeOf) == std::variant_size_v<StoredValue>);

// Returned by GetString and GetBlob when the caller's buffer cannot hold the value.
constexpr HRESULT kBufferTooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

template <class T>
T* CopyToTaskMemory(const T* data, std::size_t count) {
  // The allocation can fail and return null, in which case nothing is copied.
  auto* copy = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
  if (copy != nullptr && count > 0) std::memcpy(copy, data, count * sizeof(T));
  return copy;
}

// The size plus one copies the terminator too, so the result is a complete wide C string.
LPWSTR CopyToTaskMemory(const std::wstring& text) { return CopyToTaskMemory(text.c_str(), text.size() + 1); }

// Writes a copy of a value into a PROPVARIANT, which owns it until PropVariantClear.
struct PropVariantWriter {
  PROPVARIANT* out;
  void operator()(UINT32 value) const { out->ulVal = value; }
  void operator()(UINT64 value) const { out->uhVal.QuadPart = value; }
  void operator()(double value) const { out->dblVal = value; }
  void operator()(const GUID& value) const { out->puuid = CopyToTaskMemory(&value, 1); }
  void operator()(const std::wstring& value) const { out->pwszVal = CopyToTaskMemory(value); }
  void operator()(const std::vector<UINT8>& value) const {
    out->caub = {static_cast<ULONG>(value.size()), CopyToTaskMemory(value.data(), value.size())};
  }
  void operator()(const ComRef<IUnknown>& value) const {
    // The reference taken here belongs to the PROPVARIANT and is dropped by PropVariantClear.
    value->AddRef();
    out->punkVal = value.Get();
  }
};

void ToPropVariant(const StoredValue& value, PROPVARIANT* out) {
  // PropVariantInit first, so fields the visitor does not set stay zero.
  PropVariantInit(out);
  std::visit(PropVariantWriter{out}, value);
  // The type tag is set from the alternative index, after the payload is written.
  out->vt = static_cast<VARTYPE>(kTypeOf[value.index()]);
}

template <class T>
auto StoreTo(T* out) {
  // A use that copies the stored value into `out` and succeeds; With runs it only after the type
  // has matched.
  return [out](const T& value) {
    *out = value;
    return S_OK;
  };
}

}  // namespace

// Linear search that returns items_.size() for an absent key, the value callers test. Keys stay
// unique because Set replaces an existing key rather than appending.
std::size_t AttributeStore::IndexOf(REFGUID key) const {
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.key == key; });
  return static_cast<std::size_t>(found - items_.begin());
}

template <class Use>
HRESULT AttributeStore::WithValue(REFGUID key, Use use) const {
  // `use` runs while the lock is held, so it sees the value unchanged by other threads.
  std::lock_guard lock(mutex_);
  const std::size_t index = IndexOf(key);
  return index == items_.size() ? MF_E_ATTRIBUTENOTFOUND : use(items_[index].value);
}

template <class T, class Use>
HRESULT AttributeStore::With(REFGUID key, Use use) const {
  return WithValue(key, [&](const StoredValue& value) {
    const T* typed = std::get_if<T>(&value);
    // A key holding another alternative answers MF_E_INVALIDTYPE without calling `use`.
    return typed == nullptr ? MF_E_INVALIDTYPE : use(*typed);
  });
}

// `value` is taken by value; a new key is appended at the end, an existing key keeps its position.
HRESULT AttributeStore::Set(REFGUID key, StoredValue value) {
  std::lock_guard lock(mutex_);
  const std::size_t index = IndexOf(key);
  if (index == items_.size()) {
    items_.push_back({key, std::move(value)});
  } else {
    std::swap(items_[index].value, value);  // the old value goes with the argument, after the unlock
  }
  return S_OK;
}

HRESULT AttributeStore::GetItem(REFGUID key, PROPVARIANT* value) const {
  return WithValue(key, [value](const StoredValue& stored) {
    // A null PROPVARIANT is allowed and only checks that the key exists.
    if (value != nullptr) ToPropVariant(stored, value);
    return S_OK;
  });
}

HRESULT AttributeStore::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) const {
  if (type == nullptr) return E_POINTER;
  return WithValue(key, [type](const StoredValue& stored) {
    *type = kTypeOf[stored.index()];
    return S_OK;
  });
}

HRESULT AttributeStore::GetUINT32(REFGUID key, UINT32* value) const {
  // The null check runs before the lookup, so a null pointer answers E_POINTER even for an absent
  // key.
  return value == nullptr ? E_POINTER : With<UINT32>(key, StoreTo(value));
}

HRESULT AttributeStore::GetUINT64(REFGUID key, UINT64* value) const {
  return value == nullptr ? E_POINTER : With<UINT64>(key, StoreTo(value));
}

HRESULT AttributeStore::GetDouble(REFGUID key, double* value) const {
  return value == nullptr ? E_POINTER : With<double>(key, StoreTo(value));
}

HRESULT AttributeStore::GetGUID(REFGUID key, GUID* value) const {
  return value == nullptr ? E_POINTER : With<GUID>(key, StoreTo(value));
}

HRESULT AttributeStore::GetStringLength(REFGUID key, UINT32* length) const {
  if (length == nullptr) return E_POINTER;
  return With<std::wstring>(key, [length](const std::wstring& text) {
    *length = static_cast<UINT32>(text.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetString(REFGUID key, LPWSTR buffer, UINT32 bufferLength, UINT32* length) const {
  if (buffer == nullptr) return E_POINTER;
  return With<std::wstring>(key, [&](const std::wstring& text) {
    // The terminator needs room: "abc" needs a bufferLength of 4, and 3 fails with nothing copied.
    if (bufferLength < text.size() + 1) return kBufferTooSmall;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
    if (length != nullptr) *length = static_cast<UINT32>(text.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetAllocatedString(REFGUID key, LPWSTR* text, UINT32* length) const {
  if (text == nullptr || length == nullptr) return E_POINTER;
  return With<std::wstring>(key, [&](const std::wstring& stored) {
    *text = CopyToTaskMemory(stored);
    if (*text == nullptr) return E_OUTOFMEMORY;
    *length = static_cast<UINT32>(stored.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetBlobSize(REFGUID key, UINT32* size) const {
  if (size == nullptr) return E_POINTER;
  return With<std::vector<UINT8>>(key, [size](const std::vector<UINT8>& blob) {
    *size = static_cast<UINT32>(blob.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) const {
  if (buffer == nullptr) return E_POINTER;
  return With<std::vector<UINT8>>(key, [&](const std::vector<UINT8>& blob) {
    // A buffer of exactly the blob's size is enough, since blobs have no terminator.
    if (bufferSize < blob.size()) return kBufferTooSmall;
    std::copy(blob.begin(), blob.end(), buffer);
    if (size != nullptr) *size = static_cast<UINT32>(blob.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetUnknown(REFGUID key, REFIID riid, LPVOID* object) const {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The object is copied out under the lock and QueryInterface runs after the lock is released.
  ComRef<IUnknown> stored;
  const HRESULT hr = With<ComRef<IUnknown>>(key, StoreTo(&stored));
  // On any failure `*object` stays null, as set above.
  return FAILED(hr) ? hr : stored->QueryInterface(riid, object);
}

HRESULT AttributeStore::DeleteItem(REFGUID key) {
  // Declared before the lock guard, so it is destroyed after the guard, since locals are destroyed
  // in reverse order.
  StoredValue removed;  // released after the unlock
  std::lock_guard lock(mutex_);
  const std::size_t index = IndexOf(key);
  if (index < items_.size()) {
    removed = std::move(items_[index].value);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Deleting an absent key still succeeds.
  return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
  std::vector<Item> removed;  // released after the unlock
  std::lock_guard lock(mutex_);
  removed.swap(items_);
  return S_OK;
}

HRESULT AttributeStore::SetUINT32(REFGUID key, UINT32 value) {
  // std::in_place_type names the alternative, so the stored type is exactly the setter's, never
  // one picked by conversion among UINT32, UINT64 and double.
  return Set(key, StoredValue(std::in_place_type<UINT32>, value));
}

HRESULT AttributeStore::SetUINT64(REFGUID key, UINT64 value) {
  return Set(key, StoredValue(std::in_place_type<UINT64>, value));
}

HRESULT AttributeStore::SetDouble(REFGUID key, double value) {
  return Set(key, StoredValue(std::in_place_type<double>, value));
}

HRESULT AttributeStore::SetGUID(REFGUID key, REFGUID value) {
  return Set(key, StoredValue(std::in_place_type<GUID>, value));
}

HRESULT AttributeStore::SetString(REFGUID key, LPCWSTR text) {
  // A null string is refused; otherwise the text up to its terminator is copied into the store.
  return text == nullptr ? E_POINTER : Set(key, StoredValue(std::in_place_type<std::wstring>, text));
}

HRESULT AttributeStore::SetBlob(REFGUID key, const UINT8* data, UINT32 size) {
  // Null data with size 0 is allowed and stores an empty blob, since the range from data to data +
  // 0 is empty.
  if (data == nullptr && size > 0) return E_POINTER;
  return Set(key, StoredValue(std::in_place_type<std::vector<UINT8>>, data, data + size));
}

HRESULT AttributeStore::SetUnknown(REFGUID key, IUnknown* object) {
  // A null object is refused, so every stored IUnknown can be dereferenced by GetUnknown and
  // ToPropVariant.
  return object == nullptr ? E_POINTER : Set(key, ComRef<IUnknown>::Share(object));
}

HRESULT AttributeStore::GetCount(UINT32* count) const {
  if (count == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<UINT32>(items_.size());
  return S_OK;
}

HRESULT AttributeStore::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) const {
  if (key == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  // An index at or past the count answers E_INVALIDARG and leaves `*key` unchanged.
  if (index >= items_.size()) return E_INVALIDARG;
  *key = items_[index].key;
  if (value != nullptr) ToPropVariant(items_[index].value, value);
  return S_OK;
}

HRESULT AttributeStore::CopyAllItems(IMFAttributes* destination) const {
  if (destination == nullptr) return E_POINTER;
  std::vector<Item> items;
  {
    std::lock_guard lock(mutex_);
    // Snapshot under the lock; the destination is written after the lock is released, so it can be
    // this store itself, which DeleteAllItems empties and the loop refills from the snapshot.
    items = items_;
  }
  HRESULT hr = destination->DeleteAllItems();
  // The copy stops at the first failure and returns it; items already set stay in the destination.
  for (auto item = items.begin(); SUCCEEDED(hr) && item != items.end(); ++item) {
    hr = SetValue(destination, item->key, item->value);
  }
  return hr;
}

namespace {

// Sets one value into a store through its interface.
struct ValueSetter {
  IMFAttributes* destination;
  // Held by reference, so the setter must not outlive the key passed to SetValue.
  const GUID& key;
  HRESULT operator()(UINT32 value) const { return destination->SetUINT32(key, value); }
  HRESULT operator()(UINT64 value) const { return destination->SetUINT64(key, value); }
  HRESULT operator()(double value) const { return destination->SetDouble(key, value); }
  HRESULT operator()(const GUID& value) const { return destination->SetGUID(key, value); }
  HRESULT operator()(const std::wstring& value) const { return destination->SetString(key, value.c_str()); }
  HRESULT operator()(const std::vector<UINT8>& value) const {
    return destination->SetBlob(key, value.data(), static_cast<UINT32>(value.size()));
  }
  HRESULT operator()(const ComRef<IUnknown>& value) const { return destination->SetUnknown(key, value.Get()); }
};

}  // namespace

// Dispatches on the stored alternative to the matching typed setter, so the destination receives
// the same type under the same key.
HRESULT SetValue(IMFAttributes* destination, REFGUID key, const StoredValue& value) {
  return std::visit(ValueSetter{destination, key}, value);
}

}  // namespace winsim
