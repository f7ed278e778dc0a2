#include "file/packed_list_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "file/file_io.h"
#include "file/image_piece.h"
#include "file/replace_file.h"

namespace devicesieve {
namespace {

static_assert(kRecordLength == kCurrentSlotSize, "a normal record fills its slot");

// A load reads this many slots at a time: a piece that stays in the
// processor's cache while it is deciphered and packed.
constexpr std::size_t kPieceSlots = 8192;

// Whether the first 9 bytes of the slot, the ids and the byte between them,
// hold no zero byte; the rest of a normal record's form has none.
bool HoldsNoZeroAmongIds(const unsigned char* slot) {
  constexpr std::uint64_t kEveryByte = 0x0101010101010101;
  std::uint64_t first = 0;
  std::memcpy(&first, slot, sizeof first);
  const bool zero = ((first - kEveryByte) & ~first & (kEveryByte * 0x80)) != 0;
  return !zero && slot[sizeof first] != 0;
}

}  // namespace

PackedLoadResult LoadPackedDeviceListFile(const std::filesystem::path& path, const FileKey& key) {
  const RegularFile file = OpenRegularFile(path);
  if (!file.IsOpen()) {
    return {LoadOutcome::OpenFailed, {}};
  }
  if (!PassesLengthRule(file.length)) {
    return {LoadOutcome::BadLength, {}};
  }
  const auto length = static_cast<std::size_t>(file.length);
  // The signature shows the layout; a file of any other is loaded whole and packed.
  std::array<unsigned char, kCurrentSignature.size()> signature{};
  if (length >= signature.size()) {
    if (!ReadWhole(file.file, signature)) {
      return {LoadOutcome::ReadFailed, {}};
    }
    ApplyCipherAt(signature, key, 0);
  }
  if (length < signature.size() ||
      std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()) !=
          kCurrentSignature) {
    LoadResult whole = LoadDeviceListFile(path, key);
    if (whole.outcome != LoadOutcome::Loaded) {
      return {whole.outcome, {}};
    }
    return {LoadOutcome::Loaded, PackList(whole.records)};
  }
  const std::size_t slots = (length - signature.size()) / kCurrentSlotSize;
  PackedLoadResult result;
  result.list.records.reserve(slots);
  // Pieces hold whole slots; the bytes after the last slot are read and left.
  std::vector<unsigned char> piece(kPieceSlots * kCurrentSlotSize);
  bool packing = true;
  std::size_t slot = 0;
  for (std::size_t offset = signature.size(); offset < length;) {
    const std::span<unsigned char> read(piece.data(), std::min(piece.size(), length - offset));
    if (!ReadWhole(file.file, read)) {
      return {LoadOutcome::ReadFailed, {}};
    }
    if (packing) {
      ApplyCipherAt(read, key, offset);
      const std::size_t last = std::min(slots, slot + read.size() / kCurrentSlotSize);
      for (const unsigned char* at = read.data(); slot < last; ++slot, at += kCurrentSlotSize) {
        // A slot's text ends at its first zero byte: a shorter text is no normal record.
        const std::optional<PackedRecord> record =
            HoldsNoZeroAmongIds(at)
                ? PackRecord(std::string_view(reinterpret_cast<const char*>(at), kCurrentSlotSize))
                : std::nullopt;
        if (!record) {
          result.list.abnormal = slot;
          packing = false;
          break;
        }
        result.list.records.push_back(*record);
      }
    }
    offset += read.size();
  }
  return result;
}

SaveOutcome SavePackedDeviceListFile(const std::filesystem::path& path,
                                     std::span<const PackedRecord> records, const FileKey& key,
                                     std::filesystem::path* keptCopy) {
  // As SaveDeviceListFile: a list whose file would reach 4 GiB is refused.
  constexpr std::size_t kMaxRecords =
      (std::numeric_limits<std::uint32_t>::max() - kCurrentSignature.size()) / kCurrentSlotSize;
  if (records.size() > kMaxRecords) {
    return SaveOutcome::WriteFailed;
  }
  const std::uint64_t size =
      kCurrentSignature.size() + std::uint64_t{kCurrentSlotSize} * records.size();
  const SaveContents contents(size, [&](std::uint64_t offset, std::span<unsigned char> piece) {
    FillImagePiece(records.size(), key, offset, piece, [&](std::uint64_t slot, char* out) {
      WriteRecordText(records[static_cast<std::size_t>(slot)], out);
    });
  });
  return SaveOutcomeOf(ReplaceFileContents(path, contents, keptCopy));
}

}  // namespace devicesieve
