#include "file/device_list_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/device_record.h"
#include "file/file_io.h"
#include "file/replace_file.h"
#include "text/program_text.h"

namespace devicesieve {
namespace {

constexpr std::size_t kLegacyVidOffset = 4;
constexpr std::size_t kLegacyPidOffset = 12;
constexpr std::size_t kIdBytes = 4;

bool StartsWith(std::span<const unsigned char> image, std::string_view signature) {
  return image.size() >= signature.size() &&
         std::memcmp(image.data(), signature.data(), signature.size()) == 0;
}

std::string_view Bytes(std::span<const unsigned char> image, std::size_t offset,
                       std::size_t count) {
  return {reinterpret_cast<const char*>(image.data()) + offset, count};
}

DeviceLines LegacyRecords(std::span<const unsigned char> image) {
  DeviceLines records;
  const std::size_t slots = image.size() / kLegacySlotSize;
  records.Reserve(slots, slots * kCurrentSlotSize);
  for (std::size_t slot = kLegacySlotSize; slot + kLegacySlotSize <= image.size();
       slot += kLegacySlotSize) {
    // A legacy entry becomes the record of its vid and pid with every setting 0.
    DeviceFields fields;
    fields.vid = Bytes(image, slot + kLegacyVidOffset, kIdBytes);
    fields.pid = Bytes(image, slot + kLegacyPidOffset, kIdBytes);
    records.Append(CutAtFirstZero(FormatDeviceRecord(fields)));
  }
  return records;
}

// The image itself becomes the lines' buffer: each record is its slot's bytes up
// to the first zero byte, where it stays.
DeviceLines CurrentRecords(ByteBuffer image) {
  const std::size_t slots = (image.size() - kCurrentSignature.size()) / kCurrentSlotSize;
  const std::size_t end = kCurrentSignature.size() + slots * kCurrentSlotSize;
  DeviceLines::SpanList spans;
  spans.reserve(slots);
  // One search finds the next zero byte; every slot before the one that holds it
  // is filled by its text, as a normal record's slot is.
  const unsigned char* bytes = image.data();
  std::size_t slot = kCurrentSignature.size();
  while (slot < end) {
    const void* zero = std::memchr(bytes + slot, 0, end - slot);
    const std::size_t zeroAt =
        zero == nullptr ? end
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes);
    for (; slot + kCurrentSlotSize <= zeroAt; slot += kCurrentSlotSize) {
      spans.push_back(
          {static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(kCurrentSlotSize)});
    }
    if (slot < end) {
      spans.push_back(
          {static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(zeroAt - slot)});
      slot += kCurrentSlotSize;
    }
  }
  return DeviceLines::FromImage(std::move(image), std::move(spans));
}

}  // namespace

const std::string& MessageOf(LoadOutcome outcome) {
  static const std::string kNone;
  static const std::string kOpenFailed = ProgramText(u8"打开文件失败");
  static const std::string kBadLength = ProgramText(u8"文件长度不正确");
  static const std::string kReadFailed = ProgramText(u8"获取文件数据失败");
  static const std::string kBadFormat = ProgramText(u8"文件格式不正确");
  switch (outcome) {
    case LoadOutcome::Loaded:
      return kNone;
    case LoadOutcome::OpenFailed:
      return kOpenFailed;
    case LoadOutcome::BadLength:
      return kBadLength;
    case LoadOutcome::ReadFailed:
      return kReadFailed;
    case LoadOutcome::BadFormat:
      return kBadFormat;
  }
  return kNone;
}

const std::string& MessageOf(SaveOutcome outcome) {
  static const std::string kSaved = ProgramText(u8"保存成功");
  static const std::string kCreateFailed = ProgramText(u8"创建文件失败");
  static const std::string kWriteFailed = ProgramText(u8"保存失败");
  switch (outcome) {
    case SaveOutcome::Saved:
      return kSaved;
    case SaveOutcome::CreateFailed:
      return kCreateFailed;
    case SaveOutcome::WriteFailed:
      return kWriteFailed;
  }
  return kWriteFailed;
}

bool PassesLengthRule(std::uint64_t length) {
  if (length == 0 || length > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const auto length32 = static_cast<std::uint32_t>(length);
  const std::uint32_t afterSignature =
      length32 - static_cast<std::uint32_t>(kCurrentSignature.size());
  return length32 % kLegacySlotSize == 0 || afterSignature % kCurrentSlotSize == 0;
}

namespace {

LoadResult Decode(ByteBuffer stored, const FileKey& key) {
  if (!PassesLengthRule(stored.size())) {
    return {LoadOutcome::BadLength, {}};
  }
  ApplyCipher(stored, key, CipherDirection::Decipher);
  if (StartsWith(stored, kLegacySignature)) {
    return {LoadOutcome::Loaded, LegacyRecords(stored)};
  }
  if (StartsWith(stored, kCurrentSignature)) {
    return {LoadOutcome::Loaded, CurrentRecords(std::move(stored))};
  }
  return {LoadOutcome::BadFormat, {}};
}

}  // namespace

LoadResult DecodeDeviceListFile(std::vector<unsigned char> stored, const FileKey& key) {
  return Decode(ByteBuffer(stored.begin(), stored.end()), key);
}

LoadResult LoadDeviceListFile(const std::filesystem::path& path, const FileKey& key) {
  const RegularFile file = OpenRegularFile(path);
  if (!file.IsOpen()) {
    return {LoadOutcome::OpenFailed, {}};
  }
  if (!PassesLengthRule(file.length)) {
    return {LoadOutcome::BadLength, {}};
  }
  // Read whole at once, so not first filled with zeros.
  ByteBuffer stored(file.length);
  if (!ReadWhole(file.file, stored)) {
    return {LoadOutcome::ReadFailed, {}};
  }
  return Decode(std::move(stored), key);
}

namespace {

// The enciphered current-layout image of the records, from offset on, into
// piece: the signature, then each text's first 31 bytes in a slot of its own,
// zero bytes after a shorter text, which the reader stops at. Records is an
// indexable range of texts: strings, or the list's own lines.
template <typename Records>
void MakeImagePiece(const Records& records, const FileKey& key, std::uint64_t offset,
                    std::span<unsigned char> piece) {
  std::fill(piece.begin(), piece.end(), 0);
  const std::uint64_t end = offset + piece.size();
  constexpr std::uint64_t kSignatureSize = kCurrentSignature.size();
  if (offset < kSignatureSize) {
    const auto count = static_cast<std::size_t>(std::min(end, kSignatureSize) - offset);
    std::memcpy(piece.data(), kCurrentSignature.data() + offset, count);
  }
  const std::uint64_t firstSlot =
      offset < kSignatureSize ? 0 : (offset - kSignatureSize) / kCurrentSlotSize;
  for (std::uint64_t slot = firstSlot; slot < records.size(); ++slot) {
    const std::uint64_t slotStart = kSignatureSize + slot * kCurrentSlotSize;
    if (slotStart >= end) {
      break;
    }
    const std::string_view record = records[static_cast<std::size_t>(slot)];
    // Most slots lie inside the piece and most texts fill them: one fixed copy.
    if (slotStart >= offset && slotStart + kCurrentSlotSize <= end &&
        record.size() >= kCurrentSlotSize) {
      std::memcpy(piece.data() + (slotStart - offset), record.data(), kCurrentSlotSize);
      continue;
    }
    const std::uint64_t textEnd = slotStart + std::min(record.size(), kCurrentSlotSize);
    const std::uint64_t from = std::max(slotStart, offset);
    const std::uint64_t to = std::min(textEnd, end);
    if (from < to) {
      std::memcpy(piece.data() + (from - offset), record.data() + (from - slotStart),
                  static_cast<std::size_t>(to - from));
    }
  }
  ApplyCipherAt(piece, key, offset);
}

template <typename Records>
std::uint64_t ImageSize(const Records& records) {
  return kCurrentSignature.size() + std::uint64_t{kCurrentSlotSize} * records.size();
}

template <typename Records>
std::vector<unsigned char> EncodeRecords(const Records& records, const FileKey& key) {
  std::vector<unsigned char> image(static_cast<std::size_t>(ImageSize(records)));
  MakeImagePiece(records, key, 0, image);
  return image;
}

template <typename Records>
SaveOutcome SaveRecords(const std::filesystem::path& path, const Records& records,
                        const FileKey& key, std::filesystem::path* keptCopy) {
  // A list this long would give a file of 4 GiB or more, which no reader accepts;
  // refusing it keeps the old file rather than writing one that cannot be opened.
  constexpr std::size_t kMaxRecords =
      (std::numeric_limits<std::uint32_t>::max() - kCurrentSignature.size()) / kCurrentSlotSize;
  if (records.size() > kMaxRecords) {
    return SaveOutcome::WriteFailed;
  }
  // The image is made a piece at a time as it is written, never whole.
  const SaveContents contents(ImageSize(records),
                              [&](std::uint64_t offset, std::span<unsigned char> piece) {
                                MakeImagePiece(records, key, offset, piece);
                              });
  return SaveOutcomeOf(ReplaceFileContents(path, contents, keptCopy));
}

}  // namespace

std::vector<unsigned char> EncodeDeviceListFile(std::span<const std::string> records,
                                                const FileKey& key) {
  return EncodeRecords(records, key);
}

std::vector<unsigned char> EncodeDeviceListFile(const DeviceLines& records, const FileKey& key) {
  return EncodeRecords(records, key);
}

SaveOutcome SaveDeviceListFile(const std::filesystem::path& path,
                               std::span<const std::string> records, const FileKey& key,
                               std::filesystem::path* keptCopy) {
  return SaveRecords(path, records, key, keptCopy);
}

SaveOutcome SaveDeviceListFile(const std::filesystem::path& path, const DeviceLines& records,
                               const FileKey& key, std::filesystem::path* keptCopy) {
  return SaveRecords(path, records, key, keptCopy);
}

}  // namespace devicesieve
