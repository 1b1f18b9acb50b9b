// Conversion between UTF-16 text and the multi-byte code pages; the ANSI code page is UTF-8 here.
#include <cstring>
#include <cwchar>
#include <string>

#include <windows.h>

namespace {

// U+FFFD, the Unicode replacement character, stands in for every unit or byte sequence that cannot
// be converted.
constexpr uint32_t kReplacement = 0xFFFD;

// High surrogates (0xD800 to 0xDBFF) lead a pair and low ones (0xDC00 to 0xDFFF) end it;
// IsSurrogate covers both ranges.
bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encodes one code point as 1 to 4 bytes. For example, U+20AC gives extra = 2, a lead byte of 0xE0
// | 0x2 = 0xE2, then 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC, so the bytes are E2 82 AC.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  // Index 0 is never used, because code points below 0x80 return early as a single byte.
  static constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
  const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  out += static_cast<char>(kLead[extra] | (code >> (6 * extra)));
  for (int shift = 6 * (extra - 1); shift >= 0; shift -= 6) out += static_cast<char>(0x80 | ((code >> shift) & 0x3F));
}

// Code points above the BMP become a surrogate pair. For example, U+1F600 less 0x10000 is 0xF600,
// giving 0xD800 | 0x3D = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
void AppendUtf16(uint32_t code, std::wstring& out) {
  if (code < 0x10000) {
    out += static_cast<wchar_t>(code);
    return;
  }
  code -= 0x10000;
  out += static_cast<wchar_t>(0xD800 | (code >> 10));
  out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
}

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const WCHAR* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    // The mask keeps the low 16 bits, so a WCHAR wider than 16 bits is still read as one UTF-16
    // unit.
    uint32_t code = static_cast<uint32_t>(text[i]) & 0xFFFFu;
    // At the end of the input, next is 0, which is not a low surrogate, so a trailing high
    // surrogate falls through to the replacement.
    const uint32_t next = i + 1 < length ? static_cast<uint32_t>(text[i + 1]) & 0xFFFFu : 0;
    if (IsHighSurrogate(code) && IsLowSurrogate(next)) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i then
      // consumes the low unit.
      code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (IsSurrogate(code)) {
      code = kReplacement;
    }
    AppendUtf8(code, out);
  }
  return out;
}

// Bytes after the lead byte of a sequence; -1 for a byte that cannot start one.
int ContinuationCount(unsigned char lead) {
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above would pass
  // U+10FFFF, so they return -1 with the continuation bytes 0x80 to 0xBF.
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Each malformed sequence (its longest valid start) becomes one U+FFFD.
std::wstring Utf8ToUtf16(const unsigned char* text, size_t length) {
  // These are the smallest code points each sequence length may encode, indexed by the number of
  // continuation bytes; anything lower is overlong.
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::wstring out;
  for (size_t i = 0; i < length;) {
    const int extra = ContinuationCount(text[i]);
    // The mask 0x3F >> extra keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. Single bytes
    // and bytes that cannot lead are kept whole.
    uint32_t code = extra <= 0 ? text[i] : text[i] & (0x3Fu >> extra);
    size_t used = 1;
    // The loop stops at the first byte that is not 10xxxxxx or at the end of input, so that byte
    // starts the next sequence instead of being swallowed.
    while (extra > 0 && used <= static_cast<size_t>(extra) && i + used < length && (text[i + used] & 0xC0) == 0x80) {
      code = (code << 6) | (text[i + used] & 0x3F);
      ++used;
    }
    // A truncated sequence consumes only the bytes it read. For example, E2 82 41 gives one U+FFFD
    // for E2 82 and then 'A'.
    const bool whole = extra >= 0 && used == static_cast<size_t>(extra) + 1;
    // This rejects overlong, out-of-range and surrogate results. E0 80 80 decodes to 0, below
    // 0x800; ED A0 80 decodes to 0xD800; F4 90 80 80 decodes to 0x110000. Each becomes U+FFFD.
    const bool valid = whole && code >= kSmallest[extra] && code <= 0x10FFFF && !IsSurrogate(code);
    AppendUtf16(valid ? code : kReplacement, out);
    // used is at least 1, so the loop always advances.
    i += used;
  }
  return out;
}

// Writes the converted text when `outSize` holds it; 0 asks for the size. Returns units written or needed.
template <typename Unit>
int CopyOut(const std::basic_string<Unit>& converted, Unit* out, int outSize) {
  const int size = static_cast<int>(converted.size());
  // An outSize of 0 only reports the needed count and never touches out.
  if (outSize == 0) return size;
  if (outSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Nothing is appended. A terminator appears only if the input included one, as with a length of
  // -1.
  std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
  return size;
}

// True for a call that can be converted; sets the last error otherwise.
bool Acceptable(UINT codePage, const void* text, int length, const void* out, int outSize) {
  // The length must be positive or -1. out may be null only when outSize is 0, the size query.
  const bool ok = (codePage == CP_ACP || codePage == CP_UTF8) && text != nullptr && length != 0 && length >= -1 &&
                  outSize >= 0 && (outSize == 0 || out != nullptr);
  if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
  return ok;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, LPCWCH wideText, int wideLength, LPSTR multiByteText, int multiByteSize,
                        LPCCH, LPBOOL) {
  if (!Acceptable(codePage, wideText, wideLength, multiByteText, multiByteSize)) return 0;
  // A length of -1 converts the terminating null too, so the returned count includes it.
  const size_t length = wideLength == -1 ? std::wcslen(wideText) + 1 : static_cast<size_t>(wideLength);
  return CopyOut(Utf16ToUtf8(wideText, length), multiByteText, multiByteSize);
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCCH multiByteText, int multiByteLength, LPWSTR wideText, int wideSize) {
  if (!Acceptable(codePage, multiByteText, multiByteLength, wideText, wideSize)) return 0;
  // As above, -1 includes the terminator, so the result holds exactly one trailing null.
  const size_t length = multiByteLength == -1 ? std::strlen(multiByteText) + 1 : static_cast<size_t>(multiByteLength);
  return CopyOut(Utf8ToUtf16(reinterpret_cast<const unsigned char*>(multiByteText), length), wideText, wideSize);
}
