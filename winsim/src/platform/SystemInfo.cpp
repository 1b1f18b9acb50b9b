// What the system reports: its version (VerifyVersionInfoW) and the user's Downloads folder (SHGetKnownFolderPath).
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <shlobj.h>
#include <windows.h>
#include <winsim/SystemInfo.h>

#include "GuidLiteral.h"

// This is the Downloads known-folder ID, parsed from its textual GUID form. It is the only folder
// SHGetKnownFolderPath accepts.
const KNOWNFOLDERID FOLDERID_Downloads = winsim::GuidFromText("374DE290-123F-4565-9164-39C4925E467B");

namespace winsim {

namespace {

// The defaults, 10.0 with service pack 0, match what ResetWindowsVersion restores.
struct Version {
  DWORD major = 10;
  DWORD minor = 0;
  WORD servicePackMajor = 0;
};

// Tests' choices. Thread-safe.
struct SystemState {
  std::mutex mutex;
  Version version;
  std::optional<std::string> downloads;  // unset: from the environment
  // S_OK means no forced failure. A failing HRESULT is returned by SHGetKnownFolderPath before any
  // path is looked up.
  HRESULT downloadsError = S_OK;
};

SystemState& State() {
  static SystemState* state = new SystemState;  // never destroyed: platform calls may come during exit
  return *state;
}

// The version fields the test compares in order, most significant first, with their type bits.
constexpr std::array<DWORD, 4> kHierarchy = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                                             VER_SERVICEPACKMINOR};

// Each type bit owns a 3-bit condition slot at 3 × its bit position. For example, VER_MAJORVERSION
// (0x2, bit 1) reads bits 3 to 5. typeBit is always a single kHierarchy bit, never 0.
int ConditionOf(DWORDLONG conditions, DWORD typeBit) {
  const int index = __builtin_ctz(typeBit);
  return static_cast<int>((conditions >> (3 * index)) & 7);
}

// comparison is the sign of the system's version minus the wanted one. A condition of 0 or any
// unknown value never holds.
bool Holds(int condition, int comparison) {
  switch (condition) {
    case VER_EQUAL: return comparison == 0;
    case VER_GREATER: return comparison > 0;
    case VER_GREATER_EQUAL: return comparison >= 0;
    case VER_LESS: return comparison < 0;
    case VER_LESS_EQUAL: return comparison <= 0;
    default: return false;
  }
}

// XDG_DOWNLOAD_DIR is tried first, then $HOME/Downloads; an empty variable counts as unset. The
// result is nullopt when neither is usable.
std::optional<std::string> DefaultDownloads() {
  const char* xdg = std::getenv("XDG_DOWNLOAD_DIR");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/Downloads";
  return std::nullopt;
}

// The first pass sizes the string including the terminator (length -1) and the second converts it.
// The result is null if allocation fails; the caller frees it with CoTaskMemFree.
PWSTR ToTaskMemory(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  auto* wide = static_cast<PWSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(units) * sizeof(WCHAR)));
  if (wide != nullptr) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, units);
  return wide;
}

}  // namespace

// The simulated service-pack minor is always 0; only these three fields can be set.
void SetWindowsVersion(uint32_t major, uint32_t minor, uint16_t servicePackMajor) {
  std::lock_guard lock(State().mutex);
  State().version = {major, minor, servicePackMajor};
}

void ResetWindowsVersion() { SetWindowsVersion(10, 0, 0); }

void SetDownloadsFolder(const std::string& utf8Path) {
  std::lock_guard lock(State().mutex);
  State().downloads = utf8Path;
  // Setting a path also clears any forced failure.
  State().downloadsError = S_OK;
}

void FailDownloadsFolder(int32_t error) {
  std::lock_guard lock(State().mutex);
  // The path is left alone, but the failure takes precedence until SetDownloadsFolder or
  // ResetDownloadsFolder clears it.
  State().downloadsError = error;
}

void ResetDownloadsFolder() {
  std::lock_guard lock(State().mutex);
  // Unset means the path comes from the environment again.
  State().downloads.reset();
  State().downloadsError = S_OK;
}

}  // namespace winsim

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  // A condition of 0 leaves the mask unchanged. For example, VER_MAJORVERSION (bit 1) with
  // VER_GREATER_EQUAL (3) sets bits 3 to 5 to 3.
  if (condition == 0) return conditionMask;
  for (int index = 0; index < 8; ++index) {
    if ((typeMask & (1u << index)) == 0) continue;
    // The slot is cleared first, so a later call for the same field replaces its condition instead
    // of OR-ing into it.
    conditionMask &= ~(ULONGLONG{7} << (3 * index));
    conditionMask |= ULONGLONG{static_cast<BYTE>(condition & 7)} << (3 * index);
  }
  return conditionMask;
}

// Major, minor and service-pack numbers compare as one version, most significant first, under the condition of the
// most significant one tested. Only those fields are simulated; other bits are refused as bad arguments.
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW wanted, DWORD typeMask, DWORDLONG conditionMask) {
  const DWORD simulated = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
  if (wanted == nullptr || typeMask == 0 || conditionMask == 0 || (typeMask & ~simulated) != 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  winsim::Version system;
  {
    std::lock_guard lock(winsim::State().mutex);
    // The version is copied under the lock, so the comparison below sees one consistent version.
    system = winsim::State().version;
  }
  // The system's service-pack minor is always 0.
  const std::array<DWORD, 4> have = {system.major, system.minor, system.servicePackMajor, 0};
  const std::array<DWORD, 4> want = {wanted->dwMajorVersion, wanted->dwMinorVersion, wanted->wServicePackMajor,
                                     wanted->wServicePackMinor};
  int condition = 0;
  int comparison = 0;
  // condition comes from the most significant tested field and comparison from the first tested
  // field that differs. For example, a system of 10.0 against a wanted 6.2 with GREATER_EQUAL on
  // both gives GE and +1, so TRUE, even though minor 0 < 2.
  for (size_t i = 0; i < winsim::kHierarchy.size(); ++i) {
    if ((typeMask & winsim::kHierarchy[i]) == 0) continue;
    if (condition == 0) condition = winsim::ConditionOf(conditionMask, winsim::kHierarchy[i]);
    if (comparison == 0 && have[i] != want[i]) comparison = have[i] > want[i] ? 1 : -1;
  }
  // If no tested field had a condition, condition stays 0 and the check fails with
  // ERROR_OLD_WIN_VERSION.
  if (!winsim::Holds(condition, comparison)) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD, HANDLE, PWSTR* path) {
  if (path == nullptr) return E_INVALIDARG;
  *path = nullptr;
  // *path is already null here, so every failure leaves the caller with null.
  if (folder != FOLDERID_Downloads) return E_INVALIDARG;
  std::optional<std::string> downloads;
  {
    std::lock_guard lock(winsim::State().mutex);
    // A forced failure is returned before the stored path or the environment is consulted.
    if (FAILED(winsim::State().downloadsError)) return winsim::State().downloadsError;
    downloads = winsim::State().downloads;
  }
  // The environment is read outside the lock, using only the copied state.
  if (!downloads) downloads = winsim::DefaultDownloads();
  if (!downloads) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *path = winsim::ToTaskMemory(*downloads);
  // Only an allocation failure in ToTaskMemory leads to E_OUTOFMEMORY.
  return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}
