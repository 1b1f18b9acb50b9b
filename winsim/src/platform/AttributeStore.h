// The ordered, typed store behind every attribute object of the stand-in.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <mfobjects.h>

#include "ComRef.h"

namespace winsim {

// The alternatives follow the order of the MF_ATTRIBUTE_TYPE they stand for (see AttributeStore.cpp).
using StoredValue = std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<UINT8>, ComRef<IUnknown>>;

// The IMFAttributes operations over an ordered list: an item keeps the place of its first setting.
// Thread-safe; no lock is held while another object is called, and replaced objects are released after unlocking.
class AttributeStore {
 public:
  HRESULT GetItem(REFGUID key, PROPVARIANT* value) const;
  HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) const;
  HRESULT GetUINT32(REFGUID key, UINT32* value) const;
  HRESULT GetUINT64(REFGUID key, UINT64* value) const;
  HRESULT GetDouble(REFGUID key, double* value) const;
  HRESULT GetGUID(REFGUID key, GUID* value) const;
  HRESULT GetStringLength(REFGUID key, UINT32* length) const;
  HRESULT GetString(REFGUID key, LPWSTR buffer, UINT32 bufferLength, UINT32* length) const;
  HRESULT GetAllocatedString(REFGUID key, LPWSTR* text, UINT32* length) const;
  HRESULT GetBlobSize(REFGUID key, UINT32* size) const;
  HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) const;
  HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* object) const;
  HRESULT DeleteItem(REFGUID key);
  HRESULT DeleteAllItems();
  HRESULT SetUINT32(REFGUID key, UINT32 value);
  HRESULT SetUINT64(REFGUID key, UINT64 value);
  HRESULT SetDouble(REFGUID key, double value);
  HRESULT SetGUID(REFGUID key, REFGUID value);
  HRESULT SetString(REFGUID key, LPCWSTR text);
  HRESULT SetBlob(REFGUID key, const UINT8* data, UINT32 size);
  HRESULT SetUnknown(REFGUID key, IUnknown* object);
  HRESULT GetCount(UINT32* count) const;
  HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) const;
  HRESULT CopyAllItems(IMFAttributes* destination) const;

 private:
  struct Item {
    GUID key;
    StoredValue value;
  };

  // Index of `key`, or the item count when absent; the caller holds the lock.
  std::size_t IndexOf(REFGUID key) const;
  HRESULT Set(REFGUID key, StoredValue value);
  // Calls `use` with the value of `key` under the lock; MF_E_ATTRIBUTENOTFOUND when absent.
  template <class Use>
  HRESULT WithValue(REFGUID key, Use use) const;
  // As WithValue for a value of type T; MF_E_INVALIDTYPE for another type.
  template <class T, class Use>
  HRESULT With(REFGUID key, Use use) const;

  mutable std::mutex mutex_;
  std::vector<Item> items_;
};

// Sets `value` under `key` in any attribute store, through its typed setter.
HRESULT SetValue(IMFAttributes* destination, REFGUID key, const StoredValue& value);

}  // namespace winsim
