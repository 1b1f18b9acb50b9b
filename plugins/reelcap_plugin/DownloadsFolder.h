// The user's Downloads folder as UTF-8.
#pragma once

#include <shlobj.h>

#include <string>

namespace reelcap {

// The known folder's path, or `fallback` when the lookup fails or gives an empty path.
std::string GetDownloadsFolder(REFKNOWNFOLDERID folderId, const std::string& fallback);

}  // namespace reelcap
