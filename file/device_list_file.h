// The device-list file: a signature and fixed-size record slots, enciphered as a
// whole with the file key. Reading accepts the current and the legacy layout
// (legacy records are converted); writing always gives the current layout and
// replaces the file safely. Showing outcomes and holding the list are the
// window's job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_lines.h"
#include "file/file_key.h"
#include "file/file_outcomes.h"

namespace devicesieve {

inline constexpr std::string_view kCurrentSignature = "NewTarvoDeviceSieve-";
inline constexpr std::string_view kLegacySignature = "TarvoDeviceSieve";
inline constexpr std::size_t kCurrentSlotSize = 31;
inline constexpr std::size_t kLegacySlotSize = 16;

// The fixed message of an outcome as code page 936 bytes; empty for Loaded.
const std::string& MessageOf(LoadOutcome outcome);
const std::string& MessageOf(SaveOutcome outcome);

struct LoadResult {
  LoadOutcome outcome = LoadOutcome::Loaded;
  // The record texts in file order when the outcome is Loaded, else empty. A
  // current-layout file's texts are gathered in the buffer the file was read
  // into, each followed by a line feed, so that a loaded list takes little more
  // memory than the file and is usually its own text (DeviceLines::LinesText).
  DeviceLines records;
};

// A length is accepted when it is not 0 and is a multiple of 16, or when L - 20,
// taken in unsigned 32-bit arithmetic, is a multiple of 31. Files of 4 GiB or
// more lie outside the format and fail.
bool PassesLengthRule(std::uint64_t length);

// Reads the whole file and turns it into record texts (legacy records converted),
// or into the first failure. The file is never changed.
LoadResult LoadDeviceListFile(const std::filesystem::path& path, const FileKey& key);

// The part of loading that follows the read: length rule, decipher, layout, slots.
LoadResult DecodeDeviceListFile(std::vector<unsigned char> stored, const FileKey& key);

// The enciphered current-layout image of the records: each text's first 31 bytes
// in a slot of its own, a zero byte after a shorter text.
std::vector<unsigned char> EncodeDeviceListFile(std::span<const std::string> records,
                                                const FileKey& key);
std::vector<unsigned char> EncodeDeviceListFile(const DeviceLines& records, const FileKey& key);

// Writes the records as a current-layout file, in place of the previous one
// only once the new content is complete on disk; on any failure it stays as it
// was. In the rare case that a failed save cannot put the previous contents
// back, a copy of them stays beside the file and keptCopy (if given) names it.
SaveOutcome SaveDeviceListFile(const std::filesystem::path& path,
                               std::span<const std::string> records, const FileKey& key,
                               std::filesystem::path* keptCopy = nullptr);
SaveOutcome SaveDeviceListFile(const std::filesystem::path& path, const DeviceLines& records,
                               const FileKey& key, std::filesystem::path* keptCopy = nullptr);

}  // namespace devicesieve
