// Text for a debugger, captured for tests.
#include <mutex>
#include <string>

#include <windows.h>
#include <winsim/DebugOutput.h>

namespace winsim {

namespace {

struct Capture {
  std::mutex mutex;
  std::string text;
};

Capture& TheCapture() {
  static Capture* capture = new Capture;  // never destroyed: threads may write during exit
  return *capture;
}

// Every piece is appended under the one mutex, so pieces written by concurrent threads never
// interleave.
void Append(const std::string& text) {
  Capture& capture = TheCapture();
  std::lock_guard lock(capture.mutex);
  capture.text += text;
}

}  // namespace

std::string DebugOutput() {
  Capture& capture = TheCapture();
  std::lock_guard lock(capture.mutex);
  // Returns a copy, so the caller reads the text without holding the lock.
  return capture.text;
}

void ClearDebugOutput() {
  Capture& capture = TheCapture();
  std::lock_guard lock(capture.mutex);
  capture.text.clear();
}

}  // namespace winsim

void OutputDebugStringA(LPCSTR text) {
  if (text != nullptr) winsim::Append(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  // The first call measures the UTF-8 text with its terminator. A size of 1 or less means empty
  // text or a failed conversion, and nothing is appended.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return;
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  // Drops the terminator the conversion wrote, so only the text joins the capture.
  utf8.pop_back();
  winsim::Append(utf8);
}
