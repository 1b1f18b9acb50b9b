// Window classes, windows and their messages: creation, user data, destruction, posting and the message loop.
#include <string>

#include <windows.h>

#include "HostFaultTable.h"
#include "MessageQueue.h"
#include "WindowTable.h"

namespace {

using winsim::Window;
using winsim::WindowTable;

// Sets ERROR_INVALID_WINDOW_HANDLE when the table has no such window.
std::shared_ptr<Window> LookUpWindow(HWND handle) {
  std::shared_ptr<Window> window = WindowTable::Get().Find(handle);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// A message sent to the window's procedure on the calling thread.
LRESULT Send(const Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  // This calls the procedure directly and synchronously, without checking which thread owns the
  // window.
  return window.procedure(window.handle, message, wParam, lParam);
}

// A null instance stands for the executable's module, so registering and creating with null match
// each other.
HINSTANCE ModuleOf(HINSTANCE instance) { return instance != nullptr ? instance : GetModuleHandleW(nullptr); }

// Ends a window: no more posts, its pending ones dropped, the procedure told as asked, its handle gone.
void EndWindow(const std::shared_ptr<Window>& window, bool destroyMessage, bool finalMessage) {
  // alive is cleared first, so posts are refused while WM_DESTROY runs. The table entry goes last,
  // so the handle still resolves inside WM_DESTROY and WM_NCDESTROY.
  window->alive = false;
  if (const std::shared_ptr<winsim::MessageQueue> queue = window->queue.lock()) queue->DropWindow(window->handle);
  if (destroyMessage) Send(*window, WM_DESTROY, 0, 0);
  if (finalMessage) Send(*window, WM_NCDESTROY, 0, 0);
  WindowTable::Get().Remove(window->handle);
}

bool ValidParent(HWND parent) {
  // HWND_MESSAGE is accepted as a parent; any other non-null parent must still be in the table.
  return parent == nullptr || parent == HWND_MESSAGE || WindowTable::Get().Find(parent) != nullptr;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  // Arguments are checked before any injected host failure.
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (winsim::HostCallFails(winsim::HostCall::kRegisterClass)) return 0;
  const ATOM atom = WindowTable::Get().RegisterClass(windowClass->lpszClassName, ModuleOf(windowClass->hInstance),
                                                     windowClass->lpfnWndProc);
  // The table returns 0 only for a duplicate name in the same module.
  if (atom == 0) SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  return atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if (winsim::HostCallFails(winsim::HostCall::kCreateWindowEx)) return nullptr;
  // The class is looked up under the instance's module; a null class name counts as an unknown
  // class.
  const WNDPROC procedure =
      className != nullptr ? WindowTable::Get().ClassProcedure(className, ModuleOf(instance)) : nullptr;
  if (procedure == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (!ValidParent(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The window is already in the table before WM_NCCREATE, so the procedure can use its handle,
  // for example to set user data.
  const std::shared_ptr<Window> window = WindowTable::Get().Create(procedure);
  // Fields are listed in CREATESTRUCTW's order, which puts height before width and y before x.
  CREATESTRUCTW create{parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  const auto createParam = reinterpret_cast<LPARAM>(&create);
  // When WM_NCCREATE refuses, only WM_NCDESTROY follows; WM_DESTROY is not sent.
  if (Send(*window, WM_NCCREATE, 0, createParam) == FALSE) {
    EndWindow(window, false, true);
    return nullptr;
  }
  // When WM_CREATE returns -1, both WM_DESTROY and WM_NCDESTROY are sent.
  if (Send(*window, WM_CREATE, 0, createParam) == -1) {
    EndWindow(window, true, true);
    return nullptr;
  }
  return window->handle;
}

// Returning TRUE for WM_NCCREATE lets a procedure that defers to this one create its window; every
// other message yields 0.
LRESULT DefWindowProcW(HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE ? TRUE : 0; }

// On success the last error is left as it was, as the platform does.
LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  const std::shared_ptr<Window> window = LookUpWindow(handle);
  if (!window) return 0;
  // GWLP_USERDATA is the only index supported.
  if (index != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The previous value is returned. A previous value of 0 looks like failure, which only the last
  // error tells apart.
  return window->userData.exchange(value);
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  const std::shared_ptr<Window> window = LookUpWindow(handle);
  if (!window) return 0;
  if (index != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return window->userData.load();
}

BOOL DestroyWindow(HWND handle) {
  const std::shared_ptr<Window> window = LookUpWindow(handle);
  if (!window) return FALSE;
  // Only the thread that created the window may destroy it.
  if (window->owner != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!window->alive.exchange(false)) return TRUE;  // destroyed from inside its own destruction
  EndWindow(window, true, true);
  return TRUE;
}

// The last error is not set here, and a window mid-destruction still counts until its table entry
// is removed.
BOOL IsWindow(HWND handle) { return WindowTable::Get().Find(handle) != nullptr ? TRUE : FALSE; }

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winsim::HostCallFails(winsim::HostCall::kPostMessage)) return FALSE;
  const MSG posted{handle, message, wParam, lParam, 0, {0, 0}};
  // A null handle posts to the calling thread's own queue as a thread message.
  if (handle == nullptr) return winsim::CurrentMessageQueue()->Post(posted) ? TRUE : FALSE;
  const std::shared_ptr<Window> window = LookUpWindow(handle);
  if (!window) return FALSE;
  const std::shared_ptr<winsim::MessageQueue> queue = window->queue.lock();
  // Passing the alive flag lets the queue refuse the post for a window that is ending.
  if (!queue || !queue->Post(posted, &window->alive)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// 0 for WM_QUIT, -1 for a window filter naming no window, else TRUE.
BOOL GetMessageW(LPMSG message, HWND handle, UINT filterMin, UINT filterMax) {
  // A filter of -1 is treated specially and is not looked up as a window.
  const bool threadOnly = handle == reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  // GetMessageW returns -1 for a null MSG or for a filter naming a window that is not in the
  // table.
  if (message == nullptr || (handle != nullptr && !threadOnly && !LookUpWindow(handle))) return -1;
  // The message is always removed; PeekMessageW passes false where this passes its last true,
  // matching GetMessageW's wait for a message.
  winsim::CurrentMessageQueue()->Retrieve(*message, {handle, filterMin, filterMax}, true, true);
  return message->message == WM_QUIT ? 0 : TRUE;
}

BOOL PeekMessageW(LPMSG message, HWND handle, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (message == nullptr) return FALSE;
  // Only the PM_REMOVE bit of removeMessage is looked at.
  const bool remove = (removeMessage & PM_REMOVE) != 0;
  return winsim::CurrentMessageQueue()->Retrieve(*message, {handle, filterMin, filterMax}, remove, false) ? TRUE
                                                                                                          : FALSE;
}

// No keyboard messages here: nothing is ever translated.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  // Thread messages (a null hwnd) have no procedure, so they are not dispatched.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  const std::shared_ptr<Window> window = LookUpWindow(message->hwnd);
  // Messages for ending windows, or for windows of another thread, are dropped with 0.
  if (!window || !window->alive || window->owner != std::this_thread::get_id()) return 0;
  return Send(*window, message->message, message->wParam, message->lParam);
}

// The quit goes only to the calling thread's queue.
void PostQuitMessage(int exitCode) { winsim::CurrentMessageQueue()->Quit(exitCode); }
