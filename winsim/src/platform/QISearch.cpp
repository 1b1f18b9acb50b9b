// Table-driven QueryInterface.
#include <shlwapi.h>

HRESULT QISearch(void* that, LPCQITAB table, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (LPCQITAB entry = table; entry->piid != nullptr; ++entry) {
    // IUnknown resolves to the table's first entry, so every IUnknown query on the object returns
    // the same pointer.
    if (riid == *entry->piid || (riid == IID_IUnknown && entry == table)) {
      // dwOffset is the interface's byte offset within the object; an offset of 0 returns `that`
      // itself.
      auto* found = reinterpret_cast<IUnknown*>(static_cast<char*>(that) + entry->dwOffset);
      found->AddRef();
      *object = found;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}
