// Window classes and windows: one process-wide table, handles never reused.
#include "WindowTable.h"

#include <cwctype>

namespace winsim {

namespace {

// Class names compare without regard to case.
std::wstring ClassKey(const std::wstring& name) {
  // Each code unit is lowercased on its own with towlower; no case folding across units is
  // attempted.
  std::wstring key = name;
  for (wchar_t& unit : key) unit = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit)));
  return key;
}

}  // namespace

WindowTable& WindowTable::Get() {
  static WindowTable* table = new WindowTable;  // never destroyed: threads end after static destruction
  return *table;
}

ATOM WindowTable::RegisterClass(const std::wstring& name, HINSTANCE instance, WNDPROC procedure) {
  std::lock_guard lock(mutex_);
  // The key pairs the folded name with the module, so one name may be registered once per module.
  // try_emplace keeps an existing entry, and nextAtom_ advances only on success, so atoms count up
  // from 0xC000 without gaps.
  const auto [entry, added] = classes_.try_emplace({ClassKey(name), instance}, nextAtom_, procedure);
  if (!added) return 0;
  return nextAtom_++;
}

WNDPROC WindowTable::ClassProcedure(const std::wstring& name, HINSTANCE instance) const {
  std::lock_guard lock(mutex_);
  const auto found = classes_.find({ClassKey(name), instance});
  return found == classes_.end() ? nullptr : found->second.second;
}

std::shared_ptr<Window> WindowTable::Create(WNDPROC procedure) {
  // Fields are filled before the lock is taken; Find cannot see the window until the emplace
  // below.
  auto window = std::make_shared<Window>();
  window->procedure = procedure;
  window->owner = std::this_thread::get_id();
  window->queue = CurrentMessageQueue();
  std::lock_guard lock(mutex_);
  // Handles start at 0x10010 and step by 2, so the first is 0x10010 and the second 0x10012.
  // nextHandle_ only grows, so no handle repeats.
  window->handle = reinterpret_cast<HWND>(nextHandle_);
  nextHandle_ += 2;
  windows_.emplace(window->handle, window);
  return window;
}

std::shared_ptr<Window> WindowTable::Find(HWND handle) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(handle);
  return found == windows_.end() ? nullptr : found->second;
}

void WindowTable::Remove(HWND handle) {
  std::lock_guard lock(mutex_);
  // Erasing a handle that is not present does nothing.
  windows_.erase(handle);
}

void WindowTable::ForgetThread(std::thread::id owner) {
  std::lock_guard lock(mutex_);
  // The owner's windows are marked not alive before being dropped, so anyone still holding one
  // sees alive as false. No destroy messages are sent.
  std::erase_if(windows_, [owner](const auto& entry) {
    if (entry.second->owner != owner) return false;
    entry.second->alive = false;
    return true;
  });
}

}  // namespace winsim
