// The stand-in's base: COM counts and text, events, waits, critical sections, sleep, error texts, module name.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>
#include <winsim/Clock.h>
#include <winsim/ComObject.h>

namespace {

using namespace std::chrono_literals;

// A test interface id. GuidText checks its text form.
const IID IID_ITestThing = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// A one-method interface, so QueryInterface has something to hand out besides IUnknown.
struct ITestThing : IUnknown {
  virtual int Value() = 0;
};

class TestThing final : public winsim::ComObject<ITestThing> {
 public:
  explicit TestThing(bool& destroyed) : destroyed_(destroyed) {}
  int Value() override { return 7; }

 protected:
  // Only IID_ITestThing is answered here, yet QueryInterface for IID_IUnknown succeeds in the
  // first test.
  bool Answers(REFIID riid) const override { return riid == IID_ITestThing; }

 private:
  // With the destructor private, only the final Release can delete the object. It sets the
  // caller's flag so tests can see the deletion.
  ~TestThing() override { destroyed_ = true; }
  bool& destroyed_;
};

// Each wide character is cut to one byte, which keeps ASCII text such as GUID strings intact.
std::string Narrow(const wchar_t* text) { return std::string(text, text + std::wcslen(text)); }

TEST(ComObject, CountsReferencesAndDeletesAtZero) {
  bool destroyed = false;
  auto* thing = new TestThing(destroyed);
  // A new object starts with one reference, so AddRef gives 2. The successful QueryInterface makes
  // it 3, and the three Releases count down to 0.
  EXPECT_EQ(thing->AddRef(), 2u);
  void* asUnknown = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, &asUnknown), S_OK);
  EXPECT_EQ(thing->Release(), 2u);
  EXPECT_EQ(thing->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(ComObject, UnknownInterfaceGivesNullAndLeavesTheCount) {
  bool destroyed = false;
  auto* thing = new TestThing(destroyed);
  // Set to a non-null value first, so the test proves the failed query writes null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(thing->QueryInterface(GUID_NULL, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  void* same = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_ITestThing, &same), S_OK);
  EXPECT_EQ(static_cast<ITestThing*>(same)->Value(), 7);
  // The successful query added a reference, so two Releases are needed to reach 0.
  EXPECT_EQ(thing->Release(), 1u);
  EXPECT_EQ(thing->Release(), 0u);
}

// Four threads each run 10000 AddRef/Release pairs. If the count stays exact it ends at 1, and the
// last Release deletes.
TEST(ComObject, CountsStayExactAcrossThreads) {
  bool destroyed = false;
  auto* thing = new TestThing(destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([thing] {
      for (int i = 0; i < 10000; ++i) {
        thing->AddRef();
        thing->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(GuidText, IsUpperCaseHexInBraces) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(IID_ITestThing, &text), S_OK);
  EXPECT_EQ(Narrow(text), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  CoTaskMemFree(text);
  wchar_t small[10];
  // A GUID's text takes 38 characters plus the terminator. Ten characters are too few and give 0;
  // 39 fit, and the returned 39 counts the terminator.
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, small, 10), 0);
  wchar_t enough[39];
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, enough, 39), 39);
  EXPECT_EQ(Narrow(enough), "{00000000-0000-0000-C000-000000000046}");
}

TEST(Apartment, SecondInitialisationWithAnotherModelFails) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    // The same model again gives S_FALSE; a different model on that thread gives
    // RPC_E_CHANGED_MODE.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  }).join();
  // The model is per thread, so a new thread may choose the multithreaded one.
  std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }).join();
}

TEST(Event, AutoResetWakesOneWaitThenResets) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Event, SetFromAnotherThreadEndsAnInfiniteWait) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    std::this_thread::sleep_for(5ms);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

TEST(Event, WaitTimesOutAfterItsLimit) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // The wait may end late but never before its 30 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  CloseHandle(event);
}

TEST(Handle, InvalidHandlesFailWithTheLastError) {
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(SetEvent(nullptr));
}

TEST(LastError, IsPerThread) {
  SetLastError(5);
  // A new thread starts with last error 0, whatever another thread has set.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // Entered twice by the same thread, so it must be left twice before another thread can get in.
  EnterCriticalSection(&section);
  bool entered = true;
  std::thread([&] { entered = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    entered = TryEnterCriticalSection(&section);
    // The section is left again so it is not held when deleted.
    if (entered) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&section);
}

TEST(Sleep, IsScaledByTheTestFactor) {
  // At scale 0.001 a Sleep of 20000 ms lasts about 20 ms. The 5 s bound stays loose, and the scale
  // is set back to 1 so later tests are not shortened.
  winsim::SetSleepScale(0.001);
  EXPECT_DOUBLE_EQ(winsim::GetSleepScale(), 0.001);
  const auto start = std::chrono::steady_clock::now();
  Sleep(20000);  // 20 ms at this scale
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  winsim::SetSleepScale(1);
}

TEST(ErrorText, KnownCodesHaveTextWithLineEnd) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(E_ACCESSDENIED), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_STREQ(text, "Access is denied.\r\n");
  LocalFree(text);
}

TEST(ErrorText, UnknownCodesHaveNone) {
  char buffer[256];
  // A code with no system text returns 0 and sets the last error.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xC00D3EA2u, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_NE(GetLastError(), 0u);
}

TEST(ModuleFileName, IsTheExecutableCutToTheBuffer) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // The expected path is read from /proc/self/exe.
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::string(path), expected);
  char small[4];
  // A four-byte buffer gets three characters and a terminator. The call returns the full size, 4,
  // and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(std::string(small), expected.substr(0, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
