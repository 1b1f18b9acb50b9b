// The process's window classes and windows.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "MessageQueue.h"

namespace winsim {

// One window: its procedure, user data and owner thread, whose queue receives its posts.
struct Window {
  HWND handle = nullptr;
  WNDPROC procedure = nullptr;
  std::thread::id owner;
  std::weak_ptr<MessageQueue> queue;
  std::atomic<LONG_PTR> userData{0};
  std::atomic<bool> alive{true};  // false from the start of its destruction; posts are refused from then on
};

// Thread-safe; no window procedure runs under its lock.
class WindowTable {
 public:
  static WindowTable& Get();

  // The class's atom, or 0 when one of that name (case-insensitive) and module exists.
  ATOM RegisterClass(const std::wstring& name, HINSTANCE instance, WNDPROC procedure);
  // The procedure of the class, or null.
  WNDPROC ClassProcedure(const std::wstring& name, HINSTANCE instance) const;

  // A new window of the calling thread under a handle never given out before.
  std::shared_ptr<Window> Create(WNDPROC procedure);
  std::shared_ptr<Window> Find(HWND handle) const;
  void Remove(HWND handle);
  // The thread has ended: its windows are gone.
  void ForgetThread(std::thread::id owner);

 private:
  WindowTable() = default;

  mutable std::mutex mutex_;
  std::map<std::pair<std::wstring, HINSTANCE>, std::pair<ATOM, WNDPROC>> classes_;
  ATOM nextAtom_ = 0xC000;
  std::map<HWND, std::shared_ptr<Window>> windows_;
  uintptr_t nextHandle_ = 0x10010;
};

}  // namespace winsim
