// Test control of what the system reports: its version and the user's Downloads folder. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace winsim {

// The version VerifyVersionInfoW (and so IsWindowsVersionOrGreater) compares against; 10.0, service pack 0, until
// set.
void SetWindowsVersion(uint32_t major, uint32_t minor, uint16_t servicePackMajor = 0);
void ResetWindowsVersion();

// SHGetKnownFolderPath(FOLDERID_Downloads) answers this UTF-8 path (an empty one too) as UTF-16.
void SetDownloadsFolder(const std::string& utf8Path);
// SHGetKnownFolderPath(FOLDERID_Downloads) fails with `error` (a failure HRESULT) and a null path.
void FailDownloadsFolder(int32_t error);
// Back to the default: $XDG_DOWNLOAD_DIR, else $HOME/Downloads (neither set: the lookup fails).
void ResetDownloadsFolder();

}  // namespace winsim
