// The process's own module: its handle and file name.
#include <unistd.h>

#include <cstring>

#include <windows.h>

namespace {

char executableModule;  // its address is the executable's module handle

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return &executableModule;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if ((module != nullptr && module != &executableModule) || fileName == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (static_cast<DWORD>(length) >= size) {
    // The platform cuts the path to the buffer, terminates it and reports the buffer as full.
    std::memcpy(fileName, path, size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path, static_cast<size_t>(length));
  fileName[length] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(length);
}
