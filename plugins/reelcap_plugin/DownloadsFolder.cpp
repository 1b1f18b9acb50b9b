// The user's Downloads folder as UTF-8.
#include "DownloadsFolder.h"

#include <windows.h>

#include <vector>

namespace reelcap {

std::string GetDownloadsFolder(REFKNOWNFOLDERID folderId, const std::string& fallback) {
  PWSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(SHGetKnownFolderPath(folderId, 0, nullptr, &path)) && path != nullptr) {
    // With a length of -1 the size counts the terminating null, so after the second call
    // buffer.data() reads as a C string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      std::vector<char> buffer(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, path, -1, buffer.data(), size, nullptr, nullptr);
      text = buffer.data();
    }
  }
  // The path is freed whether or not the lookup succeeded. A null pointer is accepted here too.
  CoTaskMemFree(path);
  return text.empty() ? fallback : text;
}

}  // namespace reelcap
