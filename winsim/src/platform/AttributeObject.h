// Base of the stand-in's objects that are attribute stores: IMFAttributes answered by an AttributeStore.
#pragma once

#include <winsim/ComObject.h>

#include "AttributeStore.h"

namespace winsim {

// Interface is IMFAttributes or an interface derived from it. Thread-safe as the store.
template <class Interface>
class AttributeObject : public ComObject<Interface> {
 public:
  // Every method forwards to the store, which does its own locking and argument checks; GetItem
  // with a null value only tests whether the key exists.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override { return store_.GetItem(key, value); }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    return store_.GetItemType(key, type);
  }
  // The typed getters return E_POINTER for a null out pointer, MF_E_ATTRIBUTENOTFOUND for an
  // absent key and MF_E_INVALIDTYPE when the key holds another type.
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return store_.GetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return store_.GetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return store_.GetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return store_.GetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    return store_.GetStringLength(key, length);
  }
  // `bufferLength` must count the terminator as well; a short buffer fails with the
  // insufficient-buffer error and copies nothing.
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR buffer, UINT32 bufferLength, UINT32* length) override {
    return store_.GetString(key, buffer, bufferLength, length);
  }
  // The string is allocated with CoTaskMemAlloc and belongs to the caller, who frees it with
  // CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* text, UINT32* length) override {
    return store_.GetAllocatedString(key, text, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override { return store_.GetBlobSize(key, size); }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) override {
    return store_.GetBlob(key, buffer, bufferSize, size);
  }
  // The stored object is asked for `riid` through QueryInterface; on any failure `*object` is
  // null.
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override {
    return store_.GetUnknown(key, riid, object);
  }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_.DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_.DeleteAllItems(); }
  // Setting a key that exists replaces its value and type but keeps its place in the order.
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return store_.SetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return store_.SetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return store_.SetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return store_.SetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR text) override { return store_.SetString(key, text); }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* data, UINT32 size) override {
    return store_.SetBlob(key, data, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override {
    return store_.SetUnknown(key, object);
  }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return store_.GetCount(count); }
  // Indices follow insertion order; deleting an item shifts the later ones down by one.
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return store_.GetItemByIndex(index, key, value);
  }
  // The destination is cleared first and then filled from a snapshot, so copying into this same
  // object leaves its items in place.
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
    return store_.CopyAllItems(destination);
  }

 protected:
  // Only IID_IMFAttributes is reported here; an IID of a derived Interface is not listed.
  bool Answers(REFIID riid) const override { return riid == IID_IMFAttributes; }

 private:
  // All attribute state lives in the store.
  AttributeStore store_;
};

}  // namespace winsim
