// Files kept with an asset (invoices, contracts): one folder per asset under the data
// folder's attachment folder (data_folder.h), and the asset_attachment rows that list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Db;
class Store;

// Largest attachment accepted (20 MiB).
inline constexpr std::uintmax_t kMaxAttachmentBytes = 20u << 20;

struct Attachment {
    std::int64_t id = 0;
    std::string fileName;
    std::int64_t size = 0;
    std::string createdAt;
};
TB_RECORD_JSON(Attachment, id, fileName, size, createdAt)

// One stored attachment with what the bound operations need beyond the list.
struct StoredAttachment {
    Attachment info;
    std::string assetNo, filePath;
};

// Copies the file at `source` into the asset's folder (0700; the file 0600, written whole and
// flushed before its row commits) under its cleaned name: no leading dot, no run of dots.
// Unknown asset: "资产不存在"; above the limit: "附件不能超过 20MB"; a name that
// base::checkShownText refuses: its refusal about "文件名".
base::Result<StoredAttachment> AddAssetAttachment(Store& s, const std::string& assetNo,
                                                  const std::string& source);
// The asset's attachments, oldest first.
base::Result<std::vector<Attachment>> ListAssetAttachments(Store& s, const std::string& assetNo);
// One attachment whose file lies inside the attachments folder: "附件不存在" otherwise.
base::Result<StoredAttachment> FindAssetAttachment(Store& s, std::int64_t id);
// Copies an attachment's file to `target`: written in a private folder beside it, then
// renamed over it, so that nothing planted at a name there is followed.
base::Status CopyAttachmentTo(Store& s, const StoredAttachment& a, const std::string& target);
// Removes the row, then the file.
base::Result<StoredAttachment> DeleteAssetAttachment(Store& s, std::int64_t id);

// For an asset's deletion: removes its attachment rows and gives the files to remove after
// the commit (removeAttachmentFiles). REQUIRES: inside the caller's transaction.
base::Result<std::vector<std::string>> deleteAttachmentRows(Db& db, const std::string& assetNo);
// Removes files that lie inside the attachments folder; anything else is skipped.
void removeAttachmentFiles(Store& s, const std::vector<std::string>& paths);

}  // namespace core
