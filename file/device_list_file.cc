#include "file/device_list_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/device_record.h"
#include "file/file_io.h"
#include "file/image_piece.h"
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

// Images are deciphered a piece at a time, and each piece's records are gathered
// while it is still in the processor's cache.
constexpr std::size_t kDecipherPiece = std::size_t{64} << 10;
// A slot is read 32 bytes at a time: room for the last slot's extra byte.
constexpr std::size_t kSlotRead = 32;
constexpr std::size_t kRoomAfter = kSlotRead;

std::size_t SlotCount(std::size_t imageLength) {
  return (imageLength - kCurrentSignature.size()) / kCurrentSlotSize;
}

// The room before the image in the buffer that the texts gathered to the front,
// each with its line feed, need: one byte for each slot, so that what is written
// never reaches a slot not read yet, and a little more. 0 when the gathered text
// would not fit the 4 GiB a list's buffer holds; then the texts are gathered
// without line feeds, which never takes more than the image.
std::size_t RoomBefore(std::uint64_t imageLength) {
  if (imageLength < kCurrentSignature.size()) {
    return 0;
  }
  const std::uint64_t slots = SlotCount(static_cast<std::size_t>(imageLength));
  const std::uint64_t room = (slots + 64 + 63) / 64 * 64;
  const std::uint64_t gathered = slots * (kCurrentSlotSize + 1);
  if (room + gathered > std::numeric_limits<std::uint32_t>::max()) {
    return 0;
  }
  return static_cast<std::size_t>(room);
}

struct SlotText {
  std::uint32_t length;
  // A line feed or a carriage return within the text.
  bool holdsLineBreak;
};

// Copies the 32 bytes from slot to `to` (the two may overlap) and finds the
// slot's text among them: its bytes up to the first zero, 31 at most.
SlotText MoveSlot(const unsigned char* slot, unsigned char* to) {
#if defined(__SSE2__)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), high);
  const auto mask = [&](__m128i byte) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, byte))) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, byte))) << 16;
  };
  const std::uint32_t zeros = mask(_mm_setzero_si128()) | std::uint32_t{1} << kCurrentSlotSize;
  const auto length = static_cast<std::uint32_t>(std::countr_zero(zeros));
  const std::uint32_t breaks = mask(_mm_set1_epi8('\n')) | mask(_mm_set1_epi8('\r'));
  return {length, (breaks & ((std::uint32_t{1} << length) - 1)) != 0};
#else
  unsigned char bytes[kSlotRead];
  std::memcpy(bytes, slot, kSlotRead);
  std::memcpy(to, bytes, kSlotRead);
  const void* zero = std::memchr(bytes, 0, kCurrentSlotSize);
  const auto length = static_cast<std::uint32_t>(
      zero == nullptr ? kCurrentSlotSize : static_cast<const unsigned char*>(zero) - bytes);
  return {length, std::memchr(bytes, '\n', length) != nullptr ||
                      std::memchr(bytes, '\r', length) != nullptr};
#endif
}

// Deciphers the rest of a current-layout image that lies at room in the buffer,
// its first `deciphered` bytes being plain already, and gathers the record texts
// to the front of the buffer, each followed by a line feed when there is room:
// the buffer becomes the lines' text and is handed to the list whole.
DeviceLines CurrentRecords(ByteBuffer buffer, std::size_t room, std::size_t length,
                           const FileKey& key, std::size_t deciphered) {
  const std::size_t slots = SlotCount(length);
  const std::size_t separator = room == 0 ? 0 : 1;
  DeviceLines::SpanList spans(slots);
  unsigned char* const base = buffer.data();
  const std::span<unsigned char> image(base + room, length);
  const unsigned char* const firstSlot = image.data() + kCurrentSignature.size();
  std::size_t gathered = 0;
  bool holdsLineBreak = false;
  std::size_t slot = 0;
  while (true) {
    const std::size_t plainSlots = std::min(
        slots, (deciphered - std::min(deciphered, kCurrentSignature.size())) / kCurrentSlotSize);
    for (; slot < plainSlots; ++slot) {
      // Slot i's text goes to at most 32 * i with room, 31 * i without: its
      // 32 bytes end before slot i + 1, which may not be read yet, either way.
      const SlotText found = MoveSlot(firstSlot + slot * kCurrentSlotSize, base + gathered);
      holdsLineBreak |= found.holdsLineBreak;
      base[gathered + found.length] = '\n';
      spans[slot] = {static_cast<std::uint32_t>(gathered), found.length};
      gathered += found.length + separator;
    }
    if (deciphered == length) {
      break;
    }
    const std::size_t piece = std::min(kDecipherPiece, length - deciphered);
    ApplyCipherAt(image.subspan(deciphered, piece), key, deciphered);
    deciphered += piece;
  }
  buffer.resize(gathered);
  if (separator == 1 && !holdsLineBreak) {
    return DeviceLines::FromLinesText(std::move(buffer), std::move(spans));
  }
  return DeviceLines::FromImage(std::move(buffer), std::move(spans));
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

// The file's bytes lie at room in the buffer, with kRoomAfter bytes after them.
LoadResult Decode(ByteBuffer buffer, std::size_t room, std::size_t length, const FileKey& key) {
  if (!PassesLengthRule(length)) {
    return {LoadOutcome::BadLength, {}};
  }
  std::fill(buffer.end() - kRoomAfter, buffer.end(), 0);
  const std::span<unsigned char> image(buffer.data() + room, length);
  // The first piece shows the layout.
  const std::size_t first = std::min(length, kDecipherPiece);
  ApplyCipherAt(image.first(first), key, 0);
  if (StartsWith(image, kLegacySignature)) {
    ApplyCipherAt(image.subspan(first), key, first);
    return {LoadOutcome::Loaded, LegacyRecords(image)};
  }
  if (StartsWith(image, kCurrentSignature)) {
    return {LoadOutcome::Loaded, CurrentRecords(std::move(buffer), room, length, key, first)};
  }
  return {LoadOutcome::BadFormat, {}};
}

}  // namespace

LoadResult DecodeDeviceListFile(std::vector<unsigned char> stored, const FileKey& key) {
  const std::size_t room = RoomBefore(stored.size());
  ByteBuffer buffer(room + stored.size() + kRoomAfter);
  std::copy(stored.begin(), stored.end(), buffer.begin() + static_cast<std::ptrdiff_t>(room));
  return Decode(std::move(buffer), room, stored.size(), key);
}

LoadResult LoadDeviceListFile(const std::filesystem::path& path, const FileKey& key) {
  const RegularFile file = OpenRegularFile(path);
  if (!file.IsOpen()) {
    return {LoadOutcome::OpenFailed, {}};
  }
  if (!PassesLengthRule(file.length)) {
    return {LoadOutcome::BadLength, {}};
  }
  const auto length = static_cast<std::size_t>(file.length);
  const std::size_t room = RoomBefore(length);
  // Read whole at once, so not first filled with zeros.
  ByteBuffer buffer(room + length + kRoomAfter);
  if (!ReadWhole(file.file, std::span(buffer).subspan(room, length))) {
    return {LoadOutcome::ReadFailed, {}};
  }
  return Decode(std::move(buffer), room, length, key);
}

namespace {

// How many records ahead making an image fetches a text: at 10,000,000 sorted
// records 8 ahead left the copy waiting for memory (0.22-0.31 s to make the image
// against 0.18-0.23 s with 32; 1,000,000: 0.019 s against 0.013 s).
constexpr std::uint64_t kFetchAhead = 32;

// The enciphered current-layout image of the records, from offset on, into
// piece: the signature, then each text's first 31 bytes in a slot of its own,
// zero bytes after a shorter text, which the reader stops at. Records is an
// indexable range of texts: strings, or the list's own lines.
template <typename Records>
void MakeImagePiece(const Records& records, const FileKey& key, std::uint64_t offset,
                    std::span<unsigned char> piece) {
  FillImagePiece(records.size(), key, offset, piece, [&](std::uint64_t slot, char* out) {
#if defined(__GNUC__)
    // A sorted list's texts lie anywhere in its buffer: fetch ahead.
    if (slot + kFetchAhead < records.size()) {
      __builtin_prefetch(records[static_cast<std::size_t>(slot + kFetchAhead)].data());
    }
#endif
    const std::string_view record = records[static_cast<std::size_t>(slot)];
    // Most texts fill their slots: one fixed copy.
    if (record.size() >= kCurrentSlotSize) {
      std::memcpy(out, record.data(), kCurrentSlotSize);
      return;
    }
    if (!record.empty()) {
      std::memcpy(out, record.data(), record.size());
    }
    std::memset(out + record.size(), 0, kCurrentSlotSize - record.size());
  });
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
