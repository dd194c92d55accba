// Writes the fuzzing seeds that come from the program itself: the import template and an
// exported asset ledger (workbook target), a few data URLs and call bodies, and a backup of a
// new data folder (backup archive target).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ledger/asset_table.h"
#include "core/ledger/assets.h"
#include "core/backup/backup.h"
#include "core/store/store.h"
#include "excelio/asset_import.h"
#include "excelio/exports.h"

namespace {

// Binary mode keeps the bytes as given, among them the mixed line ends of the "lines" seed. The
// temporary stream closes at the end of the statement. The folder must already exist, as nothing
// here creates it.
void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name and the four target folders.
    if (argc != 5) {
        std::fprintf(stderr, "usage: fuzz_seeds WORKBOOK_DIR DATA_URL_DIR ARGUMENTS_DIR BACKUP_DIR\n");
        return 2;
    }
    std::string books = argv[1], urls = argv[2], args = argv[3], backups = argv[4];
    if (auto st = excelio::AssetTemplate(books + "/template.xlsx"); !st) {
        std::fprintf(stderr, "%s\n", st.error().text().c_str());
        return 1;
    }
    std::vector<core::Asset> assets;
    // Twenty assets that differ in number, name and price, from 1000.5 up to 1019.5.
    for (int i = 0; i < 20; ++i) {
        core::Asset a;
        a.assetNo = "ZC-2024-" + std::to_string(1000 + i);
        a.name = "台账资产" + std::to_string(i);
        a.category = "电子设备";
        a.dept = "信息中心";
        a.owner = "张三";
        a.purchaseDate = "2024-01-15";
        a.price = 1000.5 + i;
        // Every third asset, starting with the first, is idle: 7 of the 20, the other 13 in use.
        a.status = i % 3 ? "在用" : "闲置";
        a.lifeYears = 5;
        a.residualRate = 5;
        assets.push_back(a);
    }
    if (auto st = excelio::ExportAssets(books + "/ledger.xlsx", core::AssetTable::of(assets), 20210.0); !st) {
        std::fprintf(stderr, "%s\n", st.error().text().c_str());
        return 1;
    }
    // The data URLs cover different paths of the decoder: a whole image, base64 broken up by both
    // kinds of line end, a padded end, characters outside the base64 alphabet, and a type that is
    // neither an image nor base64.
    put(urls + "/png", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    put(urls + "/lines", "data:image/jpeg;base64,/9j/\r\n4AAQ\nSkZJ");
    put(urls + "/padding", "data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    put(urls + "/broken", "data:image/png;base64,@@@@");
    put(urls + "/plain", "data:text/plain,hello");
    // "Operation\nbody", as the argument target reads it.
    const char* calls[] = {
        "SaveAsset\n[{\"name\":\"资产\",\"category\":\"电子设备\",\"dept\":\"信息中心\",\"owner\":\"张三\",\"purchaseDate\":\"2024-01-15\",\"price\":10}]",
        "ListAssets\n[{\"keyword\":\"资产\",\"page\":1,\"pageSize\":20}]",
        "GetAsset\n[\"ZC-2024-0001\"]",
        "SaveStocktake\n[\"PD-2024-0001\",[{\"assetNo\":\"ZC-2024-0001\",\"bookQty\":1,\"realQty\":0,\"diffNote\":\"x\"}],false]",
        "ReturnIssue\n[{\"recordId\":1,\"returnDate\":\"2024-02-01\",\"condition\":\"完好\"}]",
        "CreateIssue\n[{\"assetNo\":\"ZC-2024-0001\",\"userName\":\"李四\",\"dept\":\"信息中心\",\"issueDate\":\"2024-01-20\"}]",
        "ListDepreciation\n[\"2024-03\",\"\",\"\"]",
        "ReadAssetImage\n[\"../tallowbrook.db\"]",
        "CreateStocktake\n[{\"name\":\"盘点\",\"takeDate\":\"2024-06-01\",\"scopeType\":\"全部资产\"}]",
    };
    int k = 0;
    // Names the nine bodies call0 to call8 by position, so a new entry belongs at the end if the
    // existing file names are to stay.
    for (const char* c : calls) put(args + "/call" + std::to_string(k++), c);

    // A writable array, because mkdtemp replaces the X characters in place.
    char data[] = "/tmp/tallowbrook-seeds-XXXXXX";
    if (!mkdtemp(data)) return 1;
    // Set before the store opens, since Open is given no path; the last argument replaces a value
    // inherited from the environment.
    setenv("TALLOWBROOK_DATA_DIR", data, 1);
    {
        auto store = core::Store::Open();
        if (!store) {
            std::fprintf(stderr, "%s\n", store.error().text().c_str());
            return 1;
        }
        // The archive goes to the caller's folder and not into the data folder, which is removed
        // below.
        auto made = core::CreateBackup(**store, backups + "/new-data-folder.zip");
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().text().c_str());
            return 1;
        }
        (void)(*store)->Close();
    }
    std::error_code ec;
    // With an error code a failed removal does not throw, and the exit status stays 0 because the
    // seeds are already written.
    std::filesystem::remove_all(data, ec);
    return 0;
}
