// The bodies of the fuzzing targets, shared by the libFuzzer executables and by the test that
// replays every recorded crash input in `make test`. Each returns 0; a broken property stops
// the process (so libFuzzer and the test both see it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tbfuzz {

// The bytes as a workbook file (from memory): the XLSX reader over every sheet with tight
// limits, and the import's workbook parser of the bytes as .xlsx, .xls and .csv.
int workbook(const std::uint8_t* data, std::size_t size);
// The bytes as a picture's data URL: decoding, and encoding the result back.
int dataUrl(const std::uint8_t* data, std::size_t size);
// The bytes as a backup archive chosen for a restore: its manifest read for a listing, then
// the whole archive checked with its database extracted, as InspectBackup checks one.
int backupArchive(const std::uint8_t* data, std::size_t size);
// The first byte picks a bound operation, the rest is the JSON body of its call, decoded as
// the shells do and answered by the registry of a logged-in App over a scratch store.
int arguments(const std::uint8_t* data, std::size_t size);

}  // namespace tbfuzz
