// System message texts of the result codes the system meets.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <windows.h>

namespace {

// Error code set when a message id has no text, or when FORMAT_MESSAGE_FROM_SYSTEM is not asked
// for.
constexpr DWORD kMessageNotFound = 317;  // ERROR_MR_MID_NOT_FOUND

// Looks up the text of a result code and returns null for any code not in the table, which
// FormatMessageA reports as a missing message. The map is built once, on the first call.
const char* SystemText(DWORD code) {
  static const std::unordered_map<DWORD, const char*> texts = {
      {0x00000000u, "The operation completed successfully.\r\n"},
      {0x80004001u, "Not implemented\r\n"},
      {0x80004002u, "No such interface supported\r\n"},
      {0x80004003u, "Invalid pointer\r\n"},
      {0x80004004u, "Operation aborted\r\n"},
      {0x80004005u, "Unspecified error\r\n"},
      {0x8000000Au, "The data necessary to complete this operation is not yet available.\r\n"},
      {0x8000FFFFu, "Catastrophic failure\r\n"},
      {0x80070005u, "Access is denied.\r\n"},
      {0x80070006u, "The handle is invalid.\r\n"},
      {0x8007000Eu, "Not enough memory resources are available to complete this operation.\r\n"},
      {0x80070057u, "The parameter is incorrect.\r\n"},
      {0x8007007Au, "The data area passed to a system call is too small.\r\n"},
      {0x80070490u, "Element not found.\r\n"},
      {0x80010106u, "Cannot change thread mode after it is set.\r\n"},
  };
  const auto found = texts.find(code);
  return found == texts.end() ? nullptr : found->second;
}

}  // namespace

// Only system messages are known. The va_list inserts are ignored, so each text comes back as
// stored, ending in CR LF. The return value counts its characters without the terminator.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
  const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0 ? SystemText(messageId) : nullptr;
  if (text == nullptr || buffer == nullptr) {
    SetLastError(text == nullptr ? kMessageNotFound : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is read as the address of a pointer that
  // receives a heap copy, and `size` is not checked. The caller releases the copy with LocalFree
  // below.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(copy, text, length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = copy;
    return length;
  }
  // The terminator needs room too: "Invalid pointer\r\n" is 17 characters, so a size of 17 fails
  // and 18 succeeds.
  if (size <= length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, length + 1);
  return length;
}

// Releases FormatMessageA's allocated copies with free, matching their malloc, and returns null as
// success.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
