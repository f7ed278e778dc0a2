#include "file/device_list_file.h"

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

std::vector<std::string> LegacyRecords(std::span<const unsigned char> image) {
  std::vector<std::string> records;
  records.reserve(image.size() / kLegacySlotSize);
  for (std::size_t slot = kLegacySlotSize; slot + kLegacySlotSize <= image.size();
       slot += kLegacySlotSize) {
    // A legacy entry becomes the record of its vid and pid with every setting 0.
    DeviceFields fields;
    fields.vid = Bytes(image, slot + kLegacyVidOffset, kIdBytes);
    fields.pid = Bytes(image, slot + kLegacyPidOffset, kIdBytes);
    records.emplace_back(CutAtFirstZero(FormatDeviceRecord(fields)));
  }
  return records;
}

std::vector<std::string> CurrentRecords(std::span<const unsigned char> image) {
  std::vector<std::string> records;
  records.reserve(image.size() / kCurrentSlotSize);
  for (std::size_t slot = kCurrentSignature.size(); slot + kCurrentSlotSize <= image.size();
       slot += kCurrentSlotSize) {
    records.emplace_back(CutAtFirstZero(Bytes(image, slot, kCurrentSlotSize)));
  }
  return records;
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

LoadResult DecodeDeviceListFile(std::vector<unsigned char> stored, const FileKey& key) {
  if (!PassesLengthRule(stored.size())) {
    return {LoadOutcome::BadLength, {}};
  }
  ApplyCipher(stored, key, CipherDirection::Decipher);
  if (StartsWith(stored, kLegacySignature)) {
    return {LoadOutcome::Loaded, LegacyRecords(stored)};
  }
  if (StartsWith(stored, kCurrentSignature)) {
    return {LoadOutcome::Loaded, CurrentRecords(stored)};
  }
  return {LoadOutcome::BadFormat, {}};
}

LoadResult LoadDeviceListFile(const std::filesystem::path& path, const FileKey& key) {
  const RegularFile file = OpenRegularFile(path);
  if (!file.IsOpen()) {
    return {LoadOutcome::OpenFailed, {}};
  }
  if (!PassesLengthRule(file.length)) {
    return {LoadOutcome::BadLength, {}};
  }
  std::vector<unsigned char> stored(file.length);
  if (!ReadWhole(file.file, stored)) {
    return {LoadOutcome::ReadFailed, {}};
  }
  return DecodeDeviceListFile(std::move(stored), key);
}

std::vector<unsigned char> EncodeDeviceListFile(std::span<const std::string> records,
                                                const FileKey& key) {
  std::vector<unsigned char> image(kCurrentSignature.size() + kCurrentSlotSize * records.size(), 0);
  std::memcpy(image.data(), kCurrentSignature.data(), kCurrentSignature.size());
  unsigned char* slot = image.data() + kCurrentSignature.size();
  for (const std::string& record : records) {
    // A shorter text is followed by zero bytes, which the reader stops at.
    std::memcpy(slot, record.data(), std::min(record.size(), kCurrentSlotSize));
    slot += kCurrentSlotSize;
  }
  ApplyCipher(image, key, CipherDirection::Encipher);
  return image;
}

SaveOutcome SaveDeviceListFile(const std::filesystem::path& path,
                               std::span<const std::string> records, const FileKey& key,
                               std::filesystem::path* keptCopy) {
  // A list this long would give a file of 4 GiB or more, which no reader accepts;
  // refusing it keeps the old file rather than writing one that cannot be opened.
  constexpr std::size_t kMaxRecords =
      (std::numeric_limits<std::uint32_t>::max() - kCurrentSignature.size()) / kCurrentSlotSize;
  if (records.size() > kMaxRecords) {
    return SaveOutcome::WriteFailed;
  }
  const std::vector<unsigned char> stored = EncodeDeviceListFile(records, key);
  return SaveOutcomeOf(ReplaceFileContents(path, stored, keptCopy));
}

}  // namespace devicesieve
