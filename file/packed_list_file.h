// The device-list file for merging: read into a list packed as PackList packs
// it, and written from packed records. Kept apart from the device-list file so
// that a program that only loads and saves lists does not take the merge in.
#pragma once

#include <filesystem>
#include <span>

#include "core/list_merge.h"
#include "file/file_key.h"
#include "file/file_outcomes.h"

namespace devicesieve {

struct PackedLoadResult {
  LoadOutcome outcome = LoadOutcome::Loaded;
  // The list packed when the outcome is Loaded.
  PackedList list;
};

// The outcome of LoadDeviceListFile and its records packed. A current-layout
// file is read, deciphered and packed a piece at a time, so that its text is
// never held whole and one small buffer serves the whole file.
PackedLoadResult LoadPackedDeviceListFile(const std::filesystem::path& path, const FileKey& key);

// SaveDeviceListFile of the records' texts, each text made as its slot is.
SaveOutcome SavePackedDeviceListFile(const std::filesystem::path& path,
                                     std::span<const PackedRecord> records, const FileKey& key,
                                     std::filesystem::path* keptCopy = nullptr);

}  // namespace devicesieve
