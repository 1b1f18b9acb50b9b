// The Win32 subset the plug-ins call: window classes and windows, posted messages, the thread pool, debugger output,
// the version test and the Downloads folder, with their injected failures.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <VersionHelpers.h>
#include <shlobj.h>
#include <winsim/DebugOutput.h>
#include <winsim/HostFaults.h>
#include <winsim/RequestGate.h>
#include <winsim/SystemInfo.h>
#include <winsim/ThreadHolds.h>
#include <winsim/WorkItems.h>

namespace {

using namespace std::chrono_literals;

// A private message whose wParam carries a sequence number for order checks.
constexpr UINT kPing = WM_APP + 1;

// What the test window's procedure saw, on which thread.
struct Seen {
  std::vector<UINT> messages;
  std::vector<WPARAM> pings;
  std::vector<std::thread::id> threads;
  // TRUE lets creation go on; FALSE at WM_NCCREATE refuses the window.
  LRESULT ncCreateAnswer = TRUE;
  // 0 lets creation go on; -1 at WM_CREATE refuses the window.
  LRESULT createAnswer = 0;
  void* createParam = nullptr;
};

// The Seen passed at creation is stored as user data at WM_NCCREATE; until then, or for windows
// made without one, seen is null and messages get default handling.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (seen == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  seen->messages.push_back(message);
  seen->threads.push_back(std::this_thread::get_id());
  if (message == kPing) seen->pings.push_back(wParam);
  if (message == WM_NCCREATE) {
    seen->createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    return seen->ncCreateAnswer;
  }
  if (message == WM_CREATE) return seen->createAnswer;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the test class once per process.
const wchar_t* TestClass() {
  // The function-local static is initialised once per process, even with many threads, so
  // RegisterClassW runs a single time; a failure shows as a test error, not a missing name.
  static const wchar_t* name = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WinsimTestWindow";
    EXPECT_NE(RegisterClassW(&windowClass), 0);
    return L"WinsimTestWindow";
  }();
  return name;
}

HWND MakeWindow(Seen& seen) {
  // A message-only, zero-sized window whose creation parameter is the caller's Seen, which must
  // outlive the window.
  return CreateWindowExW(0, TestClass(), L"test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         &seen);
}

// Retrieves and dispatches what is queued now.
void Pump() {
  // PeekMessageW returns at once on an empty queue, so only messages already posted are handled.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

class Win32Test : public testing::Test {
 protected:
  // Clears injected host failures so none carries into the next test.
  void TearDown() override { winsim::ClearHostFaults(); }
};

TEST_F(Win32Test, ASecondRegistrationOfAClassFailsWith1410) {
  // Makes sure the class exists before the second registration.
  TestClass();
  WNDCLASSW again{};
  again.lpfnWndProc = RecordingProc;
  again.hInstance = GetModuleHandleW(nullptr);
  again.lpszClassName = L"winsimtestwindow";  // names compare without case
  // Cleared first so the check below sees only this call's error.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(Win32Test, CreationSendsNcCreateWithTheParameterThenCreate) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(seen.createParam, &seen);
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&seen));
  EXPECT_TRUE(DestroyWindow(window));
  // Destruction adds WM_DESTROY then WM_NCDESTROY after the two creation messages.
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32Test, RefusedCreationGivesNoWindow) {
  // Refusing at either creation message gives no window and still ends with WM_NCDESTROY.
  for (const bool atNcCreate : {true, false}) {
    Seen seen;
    seen.ncCreateAnswer = atNcCreate ? FALSE : TRUE;
    seen.createAnswer = atNcCreate ? 0 : -1;
    EXPECT_EQ(MakeWindow(seen), nullptr) << atNcCreate;
    EXPECT_EQ(seen.messages.back(), static_cast<UINT>(WM_NCDESTROY));
  }
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"x", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Win32Test, UserDataIsPointerSizedAndZeroUntilSet) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  // Needs more than 32 bits, so the round trip proves the slot holds a whole pointer;
  // SetWindowLongPtrW answers with the previous value, the Seen stored at WM_NCCREATE.
  const LONG_PTR wide = static_cast<LONG_PTR>(0x123456789ABCLL);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, wide), reinterpret_cast<LONG_PTR>(&seen));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), wide);
  // Must be cleared before DestroyWindow: the value is not a Seen, and RecordingProc would record
  // the destruction messages through it.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Win32Test, WorkerPostsRunOnTheOwnerThreadInOrder) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  std::thread worker([window] {
    for (WPARAM i = 0; i < 100; ++i) EXPECT_TRUE(PostMessageW(window, kPing, i, 0));
  });
  // Joining first ensures all 100 posts are queued before the pump runs on this thread.
  worker.join();
  Pump();
  ASSERT_EQ(seen.pings.size(), 100u);
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(seen.pings[i], i);
  for (const std::thread::id thread : seen.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  DestroyWindow(window);
}

TEST_F(Win32Test, DestroyWindowDropsPendingPostsAndLaterPostsFail) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  // The post is queued but not yet dispatched when the window is destroyed.
  std::thread([window] { PostMessageW(window, kPing, 1, 0); }).join();
  ASSERT_TRUE(DestroyWindow(window));
  Pump();
  EXPECT_TRUE(seen.pings.empty());
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window, kPing, 2, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A new window never gets the old handle.
  Seen other;
  const HWND next = MakeWindow(other);
  EXPECT_NE(next, window);
  DestroyWindow(next);
}

TEST_F(Win32Test, OnlyTheOwnerThreadDestroysAWindow) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  // Another thread's DestroyWindow fails with ERROR_ACCESS_DENIED and leaves the window alive for
  // the owner.
  std::thread([window] {
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }).join();
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Win32Test, WindowsOfAnEndedThreadAreGone) {
  HWND window = nullptr;
  Seen seen;
  // The window belongs to the thread that made it and goes when that thread ends; seen outlives it
  // in this scope.
  std::thread([&] { window = MakeWindow(seen); }).join();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, kPing, 0, 0));
}

TEST_F(Win32Test, TheMessageLoopEndsWithTheQuitMessageAfterThePosts) {
  Seen seen;
  const HWND window = MakeWindow(seen);
  PostMessageW(window, kPing, 1, 0);
  // The quit message is returned only once no posts remain, so ping 2, posted after it, is still
  // dispatched first.
  PostQuitMessage(3);
  PostMessageW(window, kPing, 2, 0);
  MSG message;
  // GetMessageW returns 0 on WM_QUIT, leaving that message in message.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(seen.pings, (std::vector<WPARAM>{1, 2}));
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
}

struct InjectedFailure {
  const char* name;
  winsim::HostCall call;
  DWORD error;
};

class InjectedFailureTest : public Win32Test, public testing::WithParamInterface<InjectedFailure> {};

// Pool callback that bumps the counter its context points at.
DWORD WINAPI Count(LPVOID context) {
  static_cast<std::atomic<int>*>(context)->fetch_add(1);
  return 0;
}

// Makes the call once: whether it succeeded. Everything it made is released.
bool Attempt(winsim::HostCall call) {
  static std::atomic<int> counted{0};
  Seen seen;
  switch (call) {
    case winsim::HostCall::kRegisterClass: {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = RecordingProc;
      // Built from the address of seen so it differs from the test class's name.
      const std::wstring name = L"Fresh" + std::to_wstring(reinterpret_cast<uintptr_t>(&seen));
      windowClass.lpszClassName = name.c_str();
      return RegisterClassW(&windowClass) != 0;
    }
    case winsim::HostCall::kCreateWindowEx: {
      const HWND window = MakeWindow(seen);
      if (window != nullptr) DestroyWindow(window);
      return window != nullptr;
    }
    case winsim::HostCall::kPostMessage: {
      const HWND window = MakeWindow(seen);
      const bool posted = PostMessageW(window, kPing, 0, 0);
      DestroyWindow(window);
      return posted;
    }
    // kQueueUserWorkItem and any other call fall here.
    default: return QueueUserWorkItem(Count, &counted, WT_EXECUTEDEFAULT);
  }
}

TEST_P(InjectedFailureTest, FailsTheNextCallsWithTheError) {
  // The fault fails the next two calls of that kind with its error and then lets calls through, as
  // the loop and the final Attempt check.
  winsim::InjectHostFault({GetParam().call, GetParam().error, 0, 2});
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_FALSE(Attempt(GetParam().call)) << i;
    EXPECT_EQ(GetLastError(), GetParam().error);
  }
  EXPECT_TRUE(Attempt(GetParam().call));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InjectedFailureTest,
    testing::Values(InjectedFailure{"RegisterClassW", winsim::HostCall::kRegisterClass, ERROR_NOT_ENOUGH_MEMORY},
                    InjectedFailure{"CreateWindowExW", winsim::HostCall::kCreateWindowEx, ERROR_NOT_ENOUGH_MEMORY},
                    InjectedFailure{"PostMessageW", winsim::HostCall::kPostMessage, ERROR_NOT_ENOUGH_QUOTA},
                    InjectedFailure{"QueueUserWorkItem", winsim::HostCall::kQueueUserWorkItem,
                                    ERROR_NOT_ENOUGH_MEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Test, AClassFaultNeverClaimsTheClassExists) {
  // Injecting ERROR_CLASS_ALREADY_EXISTS for registration is rejected outright.
  EXPECT_THROW(winsim::InjectHostFault({winsim::HostCall::kRegisterClass, ERROR_CLASS_ALREADY_EXISTS}),
               std::invalid_argument);
}

// Waits until `done` holds; false after a few seconds.
template <typename Condition>
bool Eventually(Condition done) {
  // At most 500 sleeps of 10 ms, about 5 seconds; the final check counts a condition that turned
  // true during the last sleep.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST_F(Win32Test, APoolItemRunsOnAnotherThread) {
  // Static because the captureless lambda must convert to a plain callback pointer and cannot
  // capture a local.
  static std::atomic<std::thread::id> ranOn;
  ASSERT_TRUE(QueueUserWorkItem(
      [](LPVOID) -> DWORD {
        ranOn = std::this_thread::get_id();
        return 0;
      },
      nullptr, WT_EXECUTEDEFAULT));
  // A default id means the item has not run yet.
  ASSERT_TRUE(Eventually([] { return ranOn.load() != std::thread::id(); }));
  EXPECT_NE(ranOn.load(), std::this_thread::get_id());
}

TEST_F(Win32Test, AHeldPoolItemDelaysNoOther) {
  auto gate = std::make_shared<winsim::RequestGate>();
  // Static so it outlives pool threads, and reset because it keeps its value when tests repeat.
  static std::atomic<int> ran{0};
  ran = 0;
  winsim::HoldNextWorkItem(gate);
  ASSERT_TRUE(QueueUserWorkItem(Count, &ran, WT_EXECUTEDEFAULT));
  // The held item must reach the gate before the others are queued, so it is certain to be the one
  // held.
  ASSERT_TRUE(gate->WaitArrivals(1, 5s));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(QueueUserWorkItem(Count, &ran, WT_EXECUTEDEFAULT));
  EXPECT_TRUE(Eventually([] { return ran == 8; }));
  gate->Open();
  EXPECT_TRUE(Eventually([] { return ran == 9; }));
}

// A thread held right after its satisfied wait: the event's signal is taken, and the wait returns once the gate opens.
TEST_F(Win32Test, AThreadIsHeldAfterItsSatisfiedWait) {
  // Auto-reset, so a satisfied wait consumes the signal, which the zero-timeout check below relies
  // on.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto gate = std::make_shared<winsim::RequestGate>();
  std::atomic<DWORD> waited{WAIT_FAILED};
  std::thread waiter([&] {
    // Registered on the waiter's own thread before it waits, so the hold applies to this wait.
    winsim::HoldAfterNextWait(std::this_thread::get_id(), gate);
    waited = WaitForSingleObject(event, INFINITE);
  });
  SetEvent(event);
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(30)));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the held wait took the signal
  // The held wait has not returned yet.
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_FAILED));
  gate->Open();
  waiter.join();
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(event);
}

TEST_F(Win32Test, DebuggerOutputIsCaptured) {
  winsim::ClearDebugOutput();
  OutputDebugStringA("one\n");
  OutputDebugStringW(L"zw\u00e9i \xD834\xDD1E\n");  // UTF-16 units: a surrogate pair
  // A null string adds nothing to the captured output.
  OutputDebugStringA(nullptr);
  // Captured output is UTF-8; the wide string's surrogate pair becomes one four-byte sequence.
  EXPECT_EQ(winsim::DebugOutput(), std::string("one\nzw\xC3\xA9i \xF0\x9D\x84\x9E\n"));
  winsim::ClearDebugOutput();
  EXPECT_EQ(winsim::DebugOutput(), "");
}

struct VersionCase {
  uint32_t major;
  uint32_t minor;
  // Expected answer for 10.0; the next two fields are for 6.2 and 6.1.
  bool atLeast10;
  bool atLeast8;
  bool atLeast7;
};

class VersionTest : public testing::TestWithParam<VersionCase> {
 protected:
  // Restores the default version so later tests see 10.
  void TearDown() override { winsim::ResetWindowsVersion(); }
};

TEST_P(VersionTest, ComparesMajorThenMinor) {
  winsim::SetWindowsVersion(GetParam().major, GetParam().minor);
  EXPECT_EQ(IsWindowsVersionOrGreater(10, 0, 0) != FALSE, GetParam().atLeast10);
  EXPECT_EQ(IsWindowsVersionOrGreater(6, 2, 0) != FALSE, GetParam().atLeast8);
  EXPECT_EQ(IsWindowsVersionOrGreater(6, 1, 0) != FALSE, GetParam().atLeast7);
  // When even 6.1 is refused, for 6.0 because its minor 0 is below 1, the last error is
  // ERROR_OLD_WIN_VERSION.
  if (!GetParam().atLeast7) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  }
}

INSTANTIATE_TEST_SUITE_P(Reported, VersionTest,
                         testing::Values(VersionCase{10, 0, true, true, true}, VersionCase{6, 3, false, true, true},
                                         VersionCase{6, 2, false, true, true}, VersionCase{6, 1, false, false, true},
                                         VersionCase{6, 0, false, false, false}),
                         [](const auto& info) {
                           // Names like 6_3, since a dot is not allowed in a test name.
                           return std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
                         });

TEST(VersionDefaultTest, IsTen) { EXPECT_TRUE(IsWindowsVersionOrGreater(10, 0, 0)); }

TEST(VersionDefaultTest, ServicePackCountsBelowMinor) {
  // The third value is the service pack: 6.1 SP1 meets 6.1.1 but not 6.1.2, and a lower minor
  // version, 6.0, is met whatever the service pack asked for.
  winsim::SetWindowsVersion(6, 1, 1);
  EXPECT_TRUE(IsWindowsVersionOrGreater(6, 1, 1));
  EXPECT_FALSE(IsWindowsVersionOrGreater(6, 1, 2));
  EXPECT_TRUE(IsWindowsVersionOrGreater(6, 0, 5));
  winsim::ResetWindowsVersion();
}

// The Downloads folder as the platform answers it: UTF-8 of the wide path, or the failure.
struct Lookup {
  HRESULT result;
  std::string utf8;
};

Lookup Downloads() {
  // The non-null start means the conversion below runs only if the call overwrites path, with
  // nullptr on failure.
  PWSTR path = reinterpret_cast<PWSTR>(1);
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path);
  Lookup lookup{result, {}};
  if (path != nullptr) {
    // Length -1 counts the terminator, so pop_back removes it; an empty path gives size 1 and
    // leaves an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    lookup.utf8.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, path, -1, lookup.utf8.data(), size, nullptr, nullptr);
    lookup.utf8.pop_back();
  }
  // CoTaskMemFree does nothing with nullptr, so the failure path may call it too.
  CoTaskMemFree(path);
  return lookup;
}

class DownloadsTest : public testing::Test {
 protected:
  // Undoes SetDownloadsFolder and FailDownloadsFolder so later tests fall back to the environment.
  void TearDown() override { winsim::ResetDownloadsFolder(); }
};

TEST_F(DownloadsTest, AnswersTheFolderTestsSet) {
  const std::string folder = "/tmp/D\xC3\xBCnn \xF0\x9F\x93\xA5";  // outside the basic plane too
  winsim::SetDownloadsFolder(folder);
  const Lookup lookup = Downloads();
  EXPECT_EQ(lookup.result, S_OK);
  EXPECT_EQ(lookup.utf8, folder);
  // An empty folder set by tests is still an answer: S_OK with an empty path.
  winsim::SetDownloadsFolder("");
  EXPECT_EQ(Downloads().result, S_OK);
  EXPECT_EQ(Downloads().utf8, "");
}

TEST_F(DownloadsTest, AnInjectedFailureGivesNoPath) {
  winsim::FailDownloadsFolder(E_FAIL);
  const Lookup lookup = Downloads();
  EXPECT_EQ(lookup.result, E_FAIL);
  EXPECT_EQ(lookup.utf8, "");
}

// Without a set folder XDG_DOWNLOAD_DIR is used first, then HOME with /Downloads appended, and
// with neither the lookup fails with ERROR_FILE_NOT_FOUND as an HRESULT.
TEST_F(DownloadsTest, DefaultsToTheEnvironment) {
  const char* xdg = std::getenv("XDG_DOWNLOAD_DIR");
  const char* home = std::getenv("HOME");
  const std::string savedXdg = xdg != nullptr ? xdg : "";
  const std::string savedHome = home != nullptr ? home : "";
  setenv("XDG_DOWNLOAD_DIR", "/srv/incoming", 1);
  EXPECT_EQ(Downloads().utf8, "/srv/incoming");
  unsetenv("XDG_DOWNLOAD_DIR");
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(Downloads().utf8, "/home/tester/Downloads");
  unsetenv("HOME");
  EXPECT_EQ(Downloads().result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // Only variables set on entry are restored; ones unset on entry stay unset.
  if (xdg != nullptr) setenv("XDG_DOWNLOAD_DIR", savedXdg.c_str(), 1);
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(DownloadsTest, OtherFoldersAreRefused) {
  PWSTR path = nullptr;
  // Any folder but Downloads gives E_INVALIDARG and writes nullptr to the out pointer.
  EXPECT_EQ(SHGetKnownFolderPath(GUID_NULL, 0, nullptr, &path), E_INVALIDARG);
  EXPECT_EQ(path, nullptr);
}

}  // namespace
