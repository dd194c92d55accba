// Asset pictures: one subfolder per asset under the store's image folder, and the asset_image
// rows that list them in display order.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/ledger/assets.h"
#include "base/error.h"

namespace core {

class Db;
class Store;

// Largest decoded picture accepted (5 MiB).
inline constexpr std::size_t kMaxImageBytes = 5242880;

// The asset number as a folder name: every run of characters unsafe in file names (\ / : * ? "
// < > |, white space, control characters) becomes one "_". A result that would not name a
// child folder (empty, "." or "..", any run of dots only) has its dots replaced as well.
std::string imageFolderName(const std::string& assetNo);
// ImageDir joined with imageFolderName(assetNo).
std::string imageFolder(Store& s, const std::string& assetNo);

// The asset's picture rows ordered by sort, then id (empty when none).
base::Result<std::vector<AssetImage>> loadImages(Store& s, const std::string& assetNo);

// The bytes of a picture sent as a data URL ("data:image/…," and standard Base64, line breaks
// allowed): "图片数据格式不正确" when it is no image data URL, "图片数据解析失败" when the
// Base64 is broken, the size message (naming `fileName`) above kMaxImageBytes. No file I/O.
base::Result<std::string> decodeImageDataUrl(const std::string& dataUrl, const std::string& fileName);

// Writes one new picture given as a data URL into the asset's folder as
// YYYYMMDDHHMMSS_NN.ext (NN = position + 1, at least two digits) and gives its path; the
// folder is made 0700 and the file 0600 whatever the umask. An existing file is never
// overwritten: when the name is taken (a save earlier in the same second), NN counts on to
// the first free name. No SQL.
base::Result<std::string> saveImageData(Store& s, const std::string& assetNo,
                                  const std::string& fileName, const std::string& dataUrl,
                                  int position);

// A picture file inside the image folder as a data URL. The path is resolved (symbolic links
// and "..") before the check, and anything outside the image folder is refused.
base::Result<std::string> ReadImageData(Store& s, const std::string& path);

// The picture side of one asset save.
struct ImageSavePlan {
    std::string assetNo;
    std::vector<ImageInput> entries;       // as submitted
    std::vector<std::string> storedPaths;  // file paths of the rows stored before the save
    std::set<std::string> keptPaths;       // stored paths kept, plus every new path
    std::vector<std::string> newPaths;     // written by this save, in list order
};

// Before the transaction: reads the stored pictures, creates the folder, writes every new
// picture and works out which stored pictures are kept. Takes the connection lock only for
// its read, so the file writes run outside it. REQUIRES: the connection lock is not held.
base::Result<ImageSavePlan> prepareImages(Store& s, const std::string& assetNo,
                                    std::vector<ImageInput> entries);
// Re-reads the stored pictures and works the kept set out again, so what the transaction
// replaces and what phase three removes are the rows as they are then, even if another save
// ran in between. REQUIRES: inside the caller's transaction.
base::Status refreshStoredImages(Store& s, ImageSavePlan& plan);
// Replaces the asset's rows, kept pictures first in submitted order, then the new ones, all
// stamped `now`. REQUIRES: inside the caller's transaction.
base::Status writeImageRows(Db& db, const ImageSavePlan& plan, const std::string& now);
// After the commit: removes the files of stored pictures that were not kept.
void removeDroppedImages(Store& s, const ImageSavePlan& plan);
// Removes picture files that lie inside the image folder; anything else, and any failure,
// is skipped silently.
void removeImageFiles(Store& s, const std::vector<std::string>& paths);

}  // namespace core
