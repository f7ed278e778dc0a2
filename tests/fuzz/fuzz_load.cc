// Fuzzes the loader from stored bytes to records through the real decipher path.
// The input is the plain file image: it is enciphered under a fixed key first, so
// that the mutations reach the signatures and slots rather than cipher noise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tv/tv.h"

namespace devicesieve {
namespace {

// Checks the loader against a plain restatement of the two file layouts. Decode enciphers the
// image and loads it with the same key; FuzzOne then works out from the plain image which outcome
// is due, and builds the expected records straight from the slots. Records that load are also
// written out and loaded once more. A mismatch aborts through Require.
const FileKey kKey = *ParseFileKey("a41f07c3e95b2d68");

// The six number fields of a converted legacy record, all zero. With "vid_pid" of 9 bytes before
// them, these 22 bytes make a record of 31.
constexpr std::string_view kLegacyTail = "_0000_0000_00_00_00_00";

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_load: %s\n", what);
  std::abort();
}

// An image shorter than the signature is safe to pass: substr clamps to what is there, and the
// comparison then fails on length.
bool StartsWith(std::string_view image, std::string_view signature) {
  return image.substr(0, signature.size()) == signature;
}

// Without a zero byte find gives npos, and substr then keeps the whole text.
std::string CutAtZero(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

// The image starts with the signature; a partial slot at the end is ignored.
std::size_t WholeSlots(std::string_view image, std::string_view signature, std::size_t slotSize) {
  // The image must be known to start with the signature, as FuzzOne checks first; on a shorter one
  // the unsigned subtraction would wrap to a huge count.
  return (image.size() - signature.size()) / slotSize;
}

std::vector<std::string> ExpectedCurrentRecords(std::string_view image) {
  std::vector<std::string> records;
  const std::size_t count = WholeSlots(image, kCurrentSignature, kCurrentSlotSize);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t slot = kCurrentSignature.size() + k * kCurrentSlotSize;
    records.push_back(CutAtZero(image.substr(slot, kCurrentSlotSize)));
  }
  return records;
}

std::vector<std::string> ExpectedLegacyRecords(std::string_view image) {
  std::vector<std::string> records;
  const std::size_t count = WholeSlots(image, kLegacySignature, kLegacySlotSize);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t slot = kLegacySignature.size() + k * kLegacySlotSize;
    // Bytes 4 to 7 of the slot are the vid and 12 to 15 the pid; the other eight are dropped. A
    // slot with "ab12" and "cd34" there gives "ab12_cd34_0000_0000_00_00_00_00".
    const std::string converted = std::string(image.substr(slot + 4, 4)) + "_" +
                                  std::string(image.substr(slot + 12, 4)) +
                                  std::string(kLegacyTail);
    // The cut comes after the joining, so a zero byte inside an id also drops everything behind
    // it: the vid bytes "00", zero, "1" leave just "00".
    records.push_back(CutAtZero(converted));
  }
  return records;
}

LoadResult Decode(std::string_view image) {
  std::vector<unsigned char> stored(image.begin(), image.end());
  FileKey::Bytes key = kKey.KeyBytes();
  // Enciphers in place, so stored now holds what a file on disk would hold.
  tvEncrypt(stored.data(), static_cast<std::uint32_t>(stored.size()), key.data());
  return DecodeDeviceListFile(std::move(stored), kKey);
}

void CheckRecords(const DeviceLines& records, const std::vector<std::string>& expected) {
  // Must come first: the loop below indexes expected by the positions of records.
  Require(records.size() == expected.size(), "record count is not the number of whole slots");
  for (std::size_t i = 0; i < records.size(); ++i) {
    Require(records[i].find('\0') == std::string_view::npos, "a record holds a zero byte");
    Require(records[i].size() <= kCurrentSlotSize, "a record is longer than a slot");
    Require(records[i] == expected[i], "a record differs from its slot");
  }
}

// A current-layout load leaves the lines as one text, a line feed after each,
// unless a line holds a line feed or a carriage return of its own.
void CheckLinesText(const DeviceLines& records) {
  // Builds the one text that LinesText should give; for no records that is an empty text, which
  // must still be present.
  std::string joined;
  bool holdsLineBreak = false;
  for (const std::string_view record : records) {
    joined.append(record).append("\n");
    holdsLineBreak |= record.find_first_of("\n\r") != std::string_view::npos;
  }
  const std::optional<std::string_view> text = records.LinesText();
  // The two flags must be opposites: a text is due exactly when no record holds a line break,
  // since a record such as "a\nb" would read as two lines.
  Require(text.has_value() != holdsLineBreak, "lines text given or missing wrongly");
  Require(!text || *text == joined, "lines text differs from the lines");
}

// Writing the loaded records and reading them back gives them unchanged.
void CheckReencode(const DeviceLines& records) {
  const std::vector<unsigned char> stored = EncodeDeviceListFile(records, kKey);
  // Each record takes one whole slot, however short it is.
  Require(stored.size() == kCurrentSignature.size() + kCurrentSlotSize * records.size(),
          "encoded size is not signature plus slots");
  const LoadResult again = DecodeDeviceListFile(stored, kKey);
  Require(again.outcome == LoadOutcome::Loaded, "re-encoded records do not load");
  // The form of std::equal with both ends also fails when the counts differ.
  Require(std::equal(again.records.begin(), again.records.end(), records.begin(), records.end()),
          "re-encoded records load differently");
}

void FuzzOne(std::string_view image) {
  const LoadResult result = Decode(image);
  // The length rule outranks the signatures: an image of a bad length must be refused even if it
  // starts with a valid one.
  if (!PassesLengthRule(image.size())) {
    Require(result.outcome == LoadOutcome::BadLength, "length rule failed but not BadLength");
    Require(result.records.empty(), "records beside BadLength");
    return;
  }
  Require(result.outcome != LoadOutcome::BadLength, "BadLength for a length that passes");
  if (StartsWith(image, kLegacySignature)) {
    Require(result.outcome == LoadOutcome::Loaded, "legacy image not loaded");
    CheckRecords(result.records, ExpectedLegacyRecords(image));
    // Encoding writes the current layout, so for a legacy image this also checks that converted
    // records survive the move to it.
    CheckReencode(result.records);
    return;
  }
  if (StartsWith(image, kCurrentSignature)) {
    Require(result.outcome == LoadOutcome::Loaded, "current image not loaded");
    CheckRecords(result.records, ExpectedCurrentRecords(image));
    CheckLinesText(result.records);
    CheckReencode(result.records);
    return;
  }
  Require(result.outcome == LoadOutcome::BadFormat, "image without signature not BadFormat");
  Require(result.records.empty(), "records beside BadFormat");
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  devicesieve::FuzzOne({reinterpret_cast<const char*>(data), size});
  return 0;
}
