// Files chosen for an import preview, kept inside the data folder until the import is
// confirmed: a copy of the file, so that confirming reads the bytes that were previewed even
// when the original moved or changed, and the preview's file name, mode and owner. A staged
// file lives at most a day and never past the next start.
//
// The owner is an opaque text naming who may confirm the preview (the login and the opening
// of the data that made it); a preview found under another owner is stale for that caller but
// left in place, as it may be another running copy's.
#pragma once

#include <string>

#include "base/error.h"

namespace core {

inline const char* const kStalePreviewMessage = "导入预览已失效，请重新选择文件";
// How long a staged file waits for its confirmation, in seconds.
inline constexpr long long kStagedImportLife = 24 * 60 * 60;

struct StagedImport {
    std::string id;    // 32 hexadecimal digits
    std::string dir;   // the folder holding the copy and its description
    std::string path;  // the staged copy, with the chosen file's extension in lower case
    std::string file;  // the chosen file's name, as ImportFileName gives it
    std::string mode;  // "create" or "update"
};

// Copies `source` into the data folder's staging folder under a new random id, for `owner`,
// after removing the staged files that have expired.
base::Result<StagedImport> StageImport(const std::string& dataDir, const std::string& source,
                                       const std::string& mode, const std::string& owner);

// The staged file of that id made for `owner`; kStalePreviewMessage when there is none, it
// has expired (an expired one is removed) or it is another owner's.
base::Result<StagedImport> FindStagedImport(const std::string& dataDir, const std::string& id,
                                            const std::string& owner);

// Takes the staged file of that id for one confirmation, as FindStagedImport finds it: a
// second confirmation of the same id, at the same time or later, finds none.
base::Result<StagedImport> ClaimStagedImport(const std::string& dataDir, const std::string& id,
                                             const std::string& owner);
// Gives a claimed file back, for a confirmation that failed before storing anything.
void ReleaseStagedImport(const StagedImport& claimed);

// Removes the staged file (found, claimed or of that id); a missing one is no error.
void RemoveStagedImport(const StagedImport& staged);
void RemoveStagedImport(const std::string& dataDir, const std::string& id);

// Removes every staged import file (at start: no preview outlives its process).
void RemoveAllStagedImports(const std::string& dataDir);

}  // namespace core
