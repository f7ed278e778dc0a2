/*
 * Carries out dsv's commands on device-list files and holds helpers they share. A typical command
 * loads the lines through Load, checks or changes them in memory, and ends in Save or Write;
 * failures go through Fail to standard error and come back as an ExitStatus. Commands that write a
 * file do so as their last step, so a refusal by an earlier check leaves it as it was. Record
 * texts are kept as record bytes and converted only where they enter from or leave to the
 * terminal. Saving clears errno first and reads it straight afterwards, so that ReportSave can
 * explain a failure.
 */
#include "cli/commands.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command_support.h"
#include "cli/file_failures.h"
#include "core/decimal_number.h"
#include "core/device_list.h"
#include "core/device_record.h"
#include "core/identity_key.h"
#include "core/line_pairing.h"
#include "core/record_check.h"
#include "file/device_list_file.h"
#include "file/packed_list_file.h"
#include "file/raw_image.h"
#include "names/usb_ids_file.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUseRaw = "use --raw to pass its bytes unchanged";

// A load or save outcome: the editor's own message, the file's name and what
// tells more: the system's reason, or for a file that deciphers to no device
// list, the key it may have been written under.
void FailWithOutcome(const Terminal& terminal, const fs::path& file, const std::string& message,
                     const std::string& reason) {
  std::string text = TerminalMessage(message) + ": " + file.string();
  if (!reason.empty()) {
    // A reason in brackets is joined with a space, another with a colon: "message: a.dsv (was it
    // written ...)" against "message: a.dsv: reason".
    text.append(reason.starts_with('(') ? " " : ": ").append(reason);
  }
  Fail(terminal, text);
}

// Only a failure to open or read has a system reason. BadFormat gets a hint instead, since a file
// enciphered under another key may decipher to bytes that are no device list. The hint's opening
// bracket matters: FailWithOutcome chooses the joint by it.
std::string LoadReason(const fs::path& file, LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::OpenFailed:
    case LoadOutcome::ReadFailed:
      return LoadFailureReason(file);
    case LoadOutcome::BadFormat:
      return "(was it written under another DEVICESIEVE_FILE_KEY?)";
    case LoadOutcome::Loaded:
    case LoadOutcome::BadLength:
      return "";
  }
  return "";
}

// A failed save whose previous contents could not be put back names the copy of
// them that stays, on a line of its own after the outcome.
ExitStatus ReportSave(const Terminal& terminal, const fs::path& file, SaveOutcome outcome,
                      const fs::path& keptCopy, int errorNumber) {
  if (outcome == SaveOutcome::Saved) {
    return ExitStatus::Success;
  }
  FailWithOutcome(terminal, file, MessageOf(outcome), SaveFailureReason(file, errorNumber));
  if (!keptCopy.empty()) {
    Fail(terminal, "the previous contents are kept in " + keptCopy.string());
  }
  return ExitStatus::Failure;
}

// Records are strings or the list's own lines.
template <typename Records>
ExitStatus SaveRecords(const Terminal& terminal, const fs::path& file, const Records& records,
                       const FileKey& key) {
  fs::path keptCopy;
  // Cleared so that an error number left by earlier work, such as the load, cannot be reported as
  // the reason for this failure. Nothing may come between the save and the read of errno below, as
  // almost any library call can change it.
  errno = 0;
  const SaveOutcome outcome = SaveDeviceListFile(file, records, key, &keptCopy);
  return ReportSave(terminal, file, outcome, keptCopy, errno);
}

// Takes the lines by value and moves them on, so a caller that passes an rvalue hands them over
// instead of copying them. That caller must not use its lines afterwards.
DeviceList ListOf(DeviceLines records) {
  DeviceList list;
  list.Assign(std::move(records));
  return list;
}

}  // namespace

void Fail(const Terminal& terminal, std::string_view message) {
  terminal.err << "dsv: " << message << '\n' << std::flush;
}

std::string LineNumber(std::size_t index) {
  return std::to_string(index + 1);
}

std::optional<DeviceLines> Load(const Terminal& terminal, const fs::path& file,
                                const FileKey& key) {
  LoadResult result = LoadDeviceListFile(file, key);
  if (result.outcome != LoadOutcome::Loaded) {
    FailWithOutcome(terminal, file, MessageOf(result.outcome), LoadReason(file, result.outcome));
    return std::nullopt;
  }
  return std::move(result.records);
}

std::optional<PackedList> LoadPacked(const Terminal& terminal, const fs::path& file,
                                     const FileKey& key) {
  PackedLoadResult result = LoadPackedDeviceListFile(file, key);
  if (result.outcome != LoadOutcome::Loaded) {
    FailWithOutcome(terminal, file, MessageOf(result.outcome), LoadReason(file, result.outcome));
    return std::nullopt;
  }
  return std::move(result.list);
}

ExitStatus Save(const Terminal& terminal, const fs::path& file, const DeviceLines& records,
                const FileKey& key) {
  return SaveRecords(terminal, file, records, key);
}

ExitStatus Save(const Terminal& terminal, const fs::path& file,
                std::span<const PackedRecord> records, const FileKey& key) {
  fs::path keptCopy;
  errno = 0;
  const SaveOutcome outcome = SavePackedDeviceListFile(file, records, key, &keptCopy);
  return ReportSave(terminal, file, outcome, keptCopy, errno);
}

ExitStatus Write(const Terminal& terminal, std::string_view bytes) {
  terminal.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush comes before the test because a buffered write can seem to succeed while the device
  // is full; only flushing makes the stream's state tell.
  terminal.out.flush();
  if (!terminal.out) {
    Fail(terminal, "cannot write to standard output");
    return ExitStatus::Failure;
  }
  return ExitStatus::Success;
}

namespace {

std::optional<std::string> ReadAll(std::istream& in) {
  std::string all;
  char buffer[1 << 16];
  // The last read usually comes up short and fails, yet has delivered bytes; gcount keeps them
  // from being lost. With 70000 bytes of input the first pass appends 65536, the second 4464, and
  // the third gets none and stops.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    all.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail but not bad, so only a real read error gives nothing. Empty
  // input gives an empty text.
  if (in.bad()) {
    return std::nullopt;
  }
  return all;
}

// Lines end at "\n", with one "\r" before it dropped; a final line feed ends the
// last line rather than starting an empty one. A last line without a line feed
// keeps a final "\r": it ends no line, so it belongs to the record.
std::vector<std::string_view> SplitLines(std::string_view input) {
  // The views point into input, which has to outlive them. "a\r\nb\n" gives a and b; "a\n\nb\r"
  // gives a, an empty line and "b\r"; empty input gives no lines.
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(input);
      break;
    }
    std::string_view line = input.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    input.remove_prefix(end + 1);
  }
  return lines;
}

// Save would read such a record back as another text or as two.
bool ComesBackThroughSave(std::string_view record) {
  return record.find('\n') == std::string_view::npos && !record.ends_with('\r');
}

// Code page 936 keeps each byte below 0x80 as the ASCII character, which UTF-8
// keeps too. Looked at in blocks without a branch per byte.
bool IsAscii(std::string_view text) {
  constexpr std::size_t kBlock = 4096;
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    // The top bit survives OR-ing, so one test per block is enough: 0x41 | 0xD6 is 0xD7, which is
    // at least 0x80. The scan stops after the first block that holds a high byte.
    unsigned char any = 0;
    for (const char c : text.substr(at, kBlock)) {
      any |= static_cast<unsigned char>(c);
    }
    if (any >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Decimal digits only, no sign: anything else is outside every range add accepts.
std::optional<std::int32_t> NumberUpTo(std::string_view text, std::int32_t max) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  for (const char c : text) {
    if (!IsDecimalDigit(c)) {
      return std::nullopt;
    }
    // The limit is tested after each digit. With max 9999, value reaches at most 99999 before it
    // is refused, so a long text cannot overflow it; a max near the top of int32 would break this.
    // Leading zeros are accepted, 007 being 7.
    value = value * 10 + (c - '0');
    if (value > max) {
      return std::nullopt;
    }
  }
  return value;
}

namespace {

// One row of AddCommand's table: a typed text, its limit and the field it goes to. text and field
// are references, so a row is valid only while the device and the fields it refers to exist.
struct NumberArgument {
  std::string_view option;
  const std::string& text;
  std::int32_t max;
  std::int32_t& field;
};

std::string Describe(const RecordProblem& problem) {
  switch (problem.kind) {
    // The meaning of problem.at depends on the kind: here it is the record's actual length, for a
    // separator the position of the byte.
    case RecordProblemKind::WrongLength:
      return "length " + std::to_string(problem.at) + ", expected " + std::to_string(kRecordLength);
    case RecordProblemKind::SeparatorNotUnderscore:
      return "byte " + std::to_string(problem.at) + " is not an underscore";
    case RecordProblemKind::FieldNotNumber:
      return std::string(FieldName(problem.field)) + " is not a number";
  }
  return "";
}

// The names are UTF-8 in the database and printed as they are, also in raw mode.
std::string NamesFields(std::string_view vid, std::string_view pid) {
  const UsbNames names = LookUpUsbNames(vid, pid);
  return std::string(names.vendor).append("\t").append(names.product);
}

}  // namespace

// Each record's bytes and a line feed, gathered in blocks of 64 KiB that go
// out as they fill; small enough to stay in the processor's cache.
ExitStatus WriteLines(const Terminal& terminal, const DeviceLines& records) {
  // The lines are not checked here; ListCommand refuses those with line feeds before it calls
  // this. A 31-byte record takes 32 bytes with its line feed, so 2048 of them fill a block
  // exactly.
  constexpr std::size_t kOutputBlock = std::size_t{64} << 10;
  std::size_t capacity = kOutputBlock;
  auto block = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t used = 0;
  for (const std::string_view record : records) {
    // The extra byte is the line feed. When the line does not fit, the gathered bytes go out
    // first, so replacing the block below loses nothing.
    if (used + record.size() + 1 > capacity) {
      if (Write(terminal, std::string_view(block.get(), used)) != ExitStatus::Success) {
        return ExitStatus::Failure;
      }
      used = 0;
      if (record.size() + 1 > capacity) {
        capacity = record.size() + 1;
        block = std::make_unique_for_overwrite<char[]>(capacity);
      }
    }
    char* at = block.get() + used;
    // A normal record fills its slot: one fixed copy.
    if (record.size() == kCurrentSlotSize) {
      std::memcpy(at, record.data(), kCurrentSlotSize);
    } else {
      std::memcpy(at, record.data(), record.size());
    }
    at[record.size()] = '\n';
    used += record.size() + 1;
  }
  return Write(terminal, std::string_view(block.get(), used));
}

ExitStatus ListCommand(const Terminal& terminal, const fs::path& file, const FileKey& key,
                       ListNames names) {
  const std::optional<DeviceLines> records = Load(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  const auto refuseLineFeed = [&](std::size_t i) {
    Fail(terminal, "line " + LineNumber(i) +
                       " holds a line feed or ends in a carriage return, so it cannot be "
                       "listed one record a line; see it with dsv decipher");
    return ExitStatus::Failure;
  };
  const bool raw = terminal.mode == TextMode::Raw;
  // A list just loaded is usually its own text already, one line each, and goes
  // out whole; converted whole, too, since a line feed is never part of a code
  // page 936 character. When that fails, the lines below find the one to name.
  if (names == ListNames::Without) {
    if (const std::optional<std::string_view> text = records->LinesText()) {
      if (raw || IsAscii(*text)) {
        return Write(terminal, *text);
      }
      if (const std::optional<std::string> converted = TerminalFromRecord(*text, terminal.mode)) {
        return Write(terminal, *converted);
      }
    }
  }
  // Nothing is printed when a line cannot be. Raw bytes always can once no line
  // holds a line feed, so they go out in blocks as they are gathered; converted
  // texts are gathered whole, since any of them may fail to convert.
  if (raw) {
    // One search of the whole buffer usually shows that no line holds a line feed.
    const bool mayHoldLineFeeds = records->Bytes().find('\n') != std::string_view::npos;
    for (std::size_t i = 0; i < records->size(); ++i) {
      const std::string_view record = (*records)[i];
      if (record.ends_with('\r') || (mayHoldLineFeeds && !ComesBackThroughSave(record))) {
        return refuseLineFeed(i);
      }
    }
    if (names == ListNames::Without) {
      return WriteLines(terminal, *records);
    }
  }
  // Raw mode gets here only with names, since WriteLines has taken the plain case. Converted mode
  // gets here with names, or when the text could not go out whole.
  constexpr std::size_t kOutputBlock = std::size_t{1} << 20;
  std::string output;
  // Raw output is sent once it reaches 1 MiB, and the last line may overshoot that mark, so room
  // for twice the block keeps the string from regrowing. Converted output starts without a
  // reservation.
  output.reserve(raw ? 2 * kOutputBlock : 0);
  for (std::size_t i = 0; i < records->size(); ++i) {
    const std::string_view record = (*records)[i];
    if (raw) {
      output.append(record);
    } else {
      if (!ComesBackThroughSave(record)) {
        return refuseLineFeed(i);
      }
      const std::optional<std::string> text = TerminalFromRecord(record, terminal.mode);
      if (!text) {
        Fail(terminal, "line " + LineNumber(i) + " does not convert from code page 936 to UTF-8; " +
                           std::string(kUseRaw));
        return ExitStatus::Failure;
      }
      output.append(*text);
    }
    if (names == ListNames::With) {
      // Parsed from the record bytes, not the converted text, because the fields sit at byte
      // positions and a converted character can take another number of bytes.
      const DeviceFields fields = ParseDeviceRecord(record);
      output.append("\t").append(NamesFields(fields.vid, fields.pid));
    }
    output.append("\n");
    if (raw && output.size() >= kOutputBlock) {
      if (Write(terminal, output) != ExitStatus::Success) {
        return ExitStatus::Failure;
      }
      output.clear();
    }
  }
  return Write(terminal, output);
}

ExitStatus NamesCommand(const Terminal& terminal, const std::string& vid, const std::string& pid) {
  // An argument that does not convert becomes empty instead of an error, so names still prints a
  // line and succeeds unless the write fails.
  std::string vidBytes = RecordFromTerminal(vid, terminal.mode).value_or("");
  std::string pidBytes = RecordFromTerminal(pid, terminal.mode).value_or("");
  // A lone argument may be the whole key, as VID:PID, VID_PID or VIDPID.
  if (pid.empty()) {
    // The test above looks at the typed pid, not at pidBytes, so a PID that fails to convert is
    // not mistaken for a missing one. A lone argument that is no whole key stays the VID, with an
    // empty PID.
    KeySpelling spelling = ParseKeyArgument(vidBytes);
    if (spelling.outcome == KeySpellingOutcome::Parsed) {
      vidBytes = std::move(spelling.key.vid);
      pidBytes = std::move(spelling.key.pid);
    }
  }
  return Write(terminal, NamesFields(vidBytes, pidBytes) + "\n");
}

ExitStatus SaveCommand(const Terminal& terminal, const fs::path& file, const FileKey& key) {
  const std::optional<std::string> input = ReadAll(terminal.in);
  if (!input) {
    Fail(terminal, "cannot read standard input");
    return ExitStatus::Failure;
  }
  const std::vector<std::string_view> lines = SplitLines(*input);
  std::vector<std::string> records;
  records.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string> record = RecordFromTerminal(lines[i], terminal.mode);
    if (!record) {
      Fail(terminal, "line " + LineNumber(i) + " does not convert from UTF-8 to code page 936; " +
                         std::string(kUseRaw));
      return ExitStatus::Failure;
    }
    if (record->find('\0') != std::string::npos) {
      Fail(terminal, "line " + LineNumber(i) + " holds a zero byte, which would end the record");
      return ExitStatus::Failure;
    }
    // Measured after conversion, since the limit counts record bytes: a common Chinese character
    // of 3 bytes in UTF-8 takes 2 in code page 936. The length in the message is the converted one
    // too.
    if (record->size() > kCurrentSlotSize) {
      Fail(terminal, "line " + LineNumber(i) + " is " + std::to_string(record->size()) +
                         " bytes long; a record holds at most " + std::to_string(kCurrentSlotSize));
      return ExitStatus::Failure;
    }
    records.push_back(*std::move(record));
  }
  return SaveRecords(terminal, file, records, key);
}

ExitStatus ConvertCommand(const Terminal& terminal, const fs::path& input, const fs::path& output,
                          const FileKey& key) {
  const std::optional<DeviceLines> records = Load(terminal, input, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  return Save(terminal, output, *records, key);
}

ExitStatus AddCommand(const Terminal& terminal, const fs::path& file, const NewDevice& device,
                      const FileKey& key) {
  const TypedKeys typed = KeysFromArguments(terminal, device.key, KeyCount::One);
  if (typed.status != ExitStatus::Success) {
    return typed.status;
  }
  DeviceFields fields;
  fields.vid = typed.keys[0].vid;
  fields.pid = typed.keys[0].pid;
  const NumberArgument numbers[] = {
      {"--width", device.width, kMaxResolution, fields.width},
      {"--height", device.height, kMaxResolution, fields.height},
      {"--assist", device.assist, kMaxSetting, fields.assist},
      {"--sdk", device.sdk, kMaxSetting, fields.sdk},
      {"--custom", device.custom, kMaxSetting, fields.custom},
      {"--reserve", device.reserve, kMaxSetting, fields.reserve},
  };
  // The numbers are checked in table order before the file is opened, and the first bad one is
  // named. Writing through number.field fills in fields.
  for (const NumberArgument& number : numbers) {
    const std::optional<std::int32_t> value = NumberUpTo(number.text, number.max);
    if (!value) {
      Fail(terminal, std::string(number.option) + " must be a whole number from 0 to " +
                         std::to_string(number.max) + ", not \"" + number.text + "\"");
      return ExitStatus::Failure;
    }
    number.field = *value;
  }
  std::optional<DeviceLines> records = Load(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  DeviceList list = ListOf(*std::move(records));
  const std::string record = FormatDeviceRecord(fields);
  if (list.ContainsIdentityKey(record)) {
    Fail(terminal, file.string() + " already has a device with the identity key " +
                       ShownText(terminal, typed.keys[0].Text()));
    return ExitStatus::Failure;
  }
  list.Append(record);
  return Save(terminal, file, list.Lines(), key);
}

ExitStatus RemoveCommand(const Terminal& terminal, const fs::path& file,
                         const std::vector<std::string>& keys, const FileKey& key) {
  const TypedKeys typed = KeysFromArguments(terminal, keys, KeyCount::Several);
  if (typed.status != ExitStatus::Success) {
    return typed.status;
  }
  const std::optional<DeviceLines> records = Load(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  std::vector<std::string> identityKeys;
  for (const DeviceKey& device : typed.keys) {
    identityKeys.push_back(device.Text());
  }
  std::vector<bool> matched(identityKeys.size(), false);
  DeviceLines kept;
  kept.Reserve(records->size(), records->size() * kCurrentSlotSize);
  for (const std::string_view record : *records) {
    bool removed = false;
    // There is no break after a match, because each key has to learn whether it matched. A device
    // typed twice marks both entries, where stopping early would leave the second unmatched and
    // refuse the command.
    for (std::size_t k = 0; k < identityKeys.size(); ++k) {
      if (SameIdentityKey(identityKeys[k], record)) {
        matched[k] = true;
        removed = true;
      }
    }
    if (!removed) {
      kept.Append(record);
    }
  }
  std::string unmatched;
  for (std::size_t k = 0; k < identityKeys.size(); ++k) {
    if (!matched[k]) {
      unmatched.append(unmatched.empty() ? "" : ", ").append(ShownText(terminal, identityKeys[k]));
    }
  }
  // One unmatched key refuses the whole command, and kept is dropped unsaved. All such keys have
  // been gathered by now, so one message names them.
  if (!unmatched.empty()) {
    Fail(terminal, file.string() + " has no device with the identity key " + unmatched);
    return ExitStatus::Failure;
  }
  return Save(terminal, file, kept, key);
}

ExitStatus SortCommand(const Terminal& terminal, const fs::path& file, const FileKey& key) {
  std::optional<DeviceLines> records = Load(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  DeviceList list = ListOf(*std::move(records));
  list.Sort();
  return Save(terminal, file, list.Lines(), key);
}

ExitStatus CheckCommand(const Terminal& terminal, const fs::path& file, const FileKey& key,
                        CheckDuplicates duplicates) {
  const std::optional<DeviceLines> records = Load(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  std::vector<RepeatedKey> repeated;
  if (duplicates == CheckDuplicates::Yes) {
    repeated = FindRepeatedKeys(*records);
  }
  // Walks repeated alongside the lines, one step per match. This relies on FindRepeatedKeys giving
  // its entries by rising line, one for each repeated line; an entry out of order would stop the
  // walk and hide those after it.
  auto nextRepeated = repeated.begin();
  std::string report;
  for (std::size_t i = 0; i < records->size(); ++i) {
    for (const RecordProblem& problem : CheckDeviceRecord((*records)[i])) {
      report.append(LineNumber(i)).append(": ").append(Describe(problem)).append("\n");
    }
    if (nextRepeated != repeated.end() && nextRepeated->line == i) {
      report.append(LineNumber(i)).append(": same VID and PID as line ");
      report.append(LineNumber(nextRepeated->first)).append("\n");
      ++nextRepeated;
    }
  }
  if (Write(terminal, report) != ExitStatus::Success) {
    return ExitStatus::Failure;
  }
  // A problem found gives Failure although the check itself worked, so a script can go by the exit
  // status alone. A list without records passes.
  return report.empty() ? ExitStatus::Success : ExitStatus::Failure;
}

ExitStatus ScanCommand(const Terminal& terminal, const std::vector<ConnectedCamera>& cameras,
                       ScanFileUse use, const fs::path& file, const FileKey* key) {
  // With kNone the list stays empty and key is not touched, so it may be null; the other uses need
  // a valid key.
  DeviceList list;
  if (use != ScanFileUse::kNone) {
    std::optional<DeviceLines> records = Load(terminal, file, *key);
    if (!records) {
      return ExitStatus::Failure;
    }
    list.Assign(*std::move(records));
  }
  std::string output;
  bool added = false;
  for (const ConnectedCamera& camera : cameras) {
    const std::string record = FormatDeviceRecord({camera.vid, camera.pid, 0, 0, 0, 0, 0, 0});
    output.append(camera.vid).append(" ").append(camera.pid).append("\t");
    output.append(camera.maker).append("\t").append(camera.product).append("\t");
    output.append(camera.where);
    // Asked for each camera against the list as it grows, so two connected cameras of the same
    // model add one line: the second finds the record of the first.
    const bool present = list.ContainsIdentityKey(record);
    if (use == ScanFileUse::kMarkPresence) {
      output.append(present ? "\tpresent" : "\tabsent");
    }
    output.append("\n");
    if (use == ScanFileUse::kAddMissing && !present) {
      list.Append(record);
      added = true;
    }
  }
  // The output comes before the save: when it cannot be written, the file is left as it was.
  if (Write(terminal, output) != ExitStatus::Success) {
    return ExitStatus::Failure;
  }
  // Also the way out for the uses other than kAddMissing, where added stays false. The file is
  // rewritten only for a real addition.
  if (!added) {
    return ExitStatus::Success;
  }
  return Save(terminal, file, list.Lines(), *key);
}

ExitStatus DecipherCommand(const Terminal& terminal, const fs::path& file, const FileKey& key) {
  const ImageResult result = ReadDecipheredImage(file, key);
  if (result.outcome != LoadOutcome::Loaded) {
    FailWithOutcome(terminal, file, MessageOf(result.outcome), LoadReason(file, result.outcome));
    return ExitStatus::Failure;
  }
  // The image may hold any bytes, so it goes out by pointer and length, zero bytes included, and
  // unconverted whatever the terminal's mode.
  return Write(terminal, {reinterpret_cast<const char*>(result.image.data()), result.image.size()});
}

ExitStatus EncipherCommand(const Terminal& terminal, const fs::path& file, const FileKey& key) {
  const std::optional<std::string> input = ReadAll(terminal.in);
  if (!input) {
    Fail(terminal, "cannot read standard input");
    return ExitStatus::Failure;
  }
  // A view of input's bytes, not a copy, so input must live until the save returns. Neither the
  // length nor the layout is checked here.
  const std::span<const unsigned char> image(reinterpret_cast<const unsigned char*>(input->data()),
                                             input->size());
  fs::path keptCopy;
  errno = 0;
  const SaveOutcome outcome = SaveEncipheredImage(file, image, key, &keptCopy);
  return ReportSave(terminal, file, outcome, keptCopy, errno);
}

std::optional<DeviceLines> LoadDeviceList(const Terminal& terminal, const fs::path& file,
                                          const FileKey& key) {
  return Load(terminal, file, key);
}

ExitStatus SaveDeviceList(const Terminal& terminal, const fs::path& file,
                          const DeviceLines& records, const FileKey& key) {
  return Save(terminal, file, records, key);
}

}  // namespace devicesieve
