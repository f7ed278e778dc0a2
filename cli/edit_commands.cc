/*
 * Changes the settings or ids of one device in a list file. The key and the new values are checked
 * first, then the file is loaded, the single line with that key is found, its fields are changed
 * and formatted back into a record, and the list is saved if that record differs. Each refusal
 * returns before the save, so it leaves the file as it was.
 */
#include "cli/edit_commands.h"

#include <cstdint>
#include <string_view>

#include "cli/command_support.h"
#include "core/device_record.h"
#include "core/identity_key.h"
#include "file/device_list_file.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// Ties an option to its typed text and the field it sets. Both are references, so an entry is good
// only while the changes and fields given to ApplyChanges exist.
struct IdChange {
  std::string_view option;
  const std::optional<std::string>& text;
  std::string& field;
};

// The same for a numeric option; max is itself allowed.
struct NumberChange {
  std::string_view option;
  const std::optional<std::string>& text;
  std::int32_t max;
  std::int32_t& field;
};

// Applies the changes to the fields with add's rules, or says which one breaks them.
bool ApplyChanges(const Terminal& terminal, const DeviceChanges& changes, DeviceFields& fields) {
  const IdChange ids[] = {{"--vid", changes.vid, fields.vid}, {"--pid", changes.pid, fields.pid}};
  for (const IdChange& id : ids) {
    // An option that was not given leaves its field alone, which is how a record keeps its other
    // settings.
    if (!id.text) {
      continue;
    }
    const std::optional<std::string> bytes = RecordFromTerminal(*id.text, terminal.mode);
    if (!bytes) {
      Fail(terminal, std::string(id.option) + " \"" + *id.text +
                         "\" does not convert from UTF-8 to code page 936; use --raw to pass its "
                         "bytes unchanged");
      return false;
    }
    // The length counts converted bytes, not typed characters: two Chinese characters of 2 bytes
    // each pass, four make 8 bytes and are refused.
    if (bytes->size() != kIdLength) {
      Fail(terminal, std::string(id.option) + " must be exactly 4 bytes in code page 936; \"" +
                         *id.text + "\" is " + std::to_string(bytes->size()));
      return false;
    }
    // Stored at once, so a later option that is refused leaves the fields partly changed; the
    // caller must drop them on false.
    id.field = *bytes;
  }
  const NumberChange numbers[] = {
      {"--width", changes.width, kMaxResolution, fields.width},
      {"--height", changes.height, kMaxResolution, fields.height},
      {"--assist", changes.assist, kMaxSetting, fields.assist},
      {"--sdk", changes.sdk, kMaxSetting, fields.sdk},
      {"--custom", changes.custom, kMaxSetting, fields.custom},
      {"--reserve", changes.reserve, kMaxSetting, fields.reserve},
  };
  for (const NumberChange& number : numbers) {
    if (!number.text) {
      continue;
    }
    const std::optional<std::int32_t> value = NumberUpTo(*number.text, number.max);
    if (!value) {
      Fail(terminal, std::string(number.option) + " must be a whole number from 0 to " +
                         std::to_string(number.max) + ", not \"" + *number.text + "\"");
      return false;
    }
    number.field = *value;
  }
  return true;
}

// Gives the indexes, from 0 and in file order, of all matching lines rather than the first, so
// that SetCommand can tell a repeated key and list its lines.
std::vector<std::size_t> LinesWithKey(const DeviceLines& records, std::string_view identityKey) {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (SameIdentityKey(identityKey, records[i])) {
      lines.push_back(i);
    }
  }
  return lines;
}

}  // namespace

ExitStatus SetCommand(const Terminal& terminal, const fs::path& file,
                      const std::vector<std::string>& key, const DeviceChanges& changes,
                      const FileKey& fileKey) {
  const TypedKeys typed = KeysFromArguments(terminal, key, KeyCount::One);
  if (typed.status != ExitStatus::Success) {
    return typed.status;
  }
  // The values are checked before the file is read, as add checks them.
  DeviceFields checked;
  // This run is only for its refusals, and the fields it fills are dropped.
  if (!ApplyChanges(terminal, changes, checked)) {
    return ExitStatus::Failure;
  }
  std::optional<DeviceLines> records = Load(terminal, file, fileKey);
  if (!records) {
    return ExitStatus::Failure;
  }
  const std::string identityKey = typed.keys[0].Text();
  const std::string shownKey = ShownText(terminal, identityKey);
  const std::vector<std::size_t> found = LinesWithKey(*records, identityKey);
  if (found.empty()) {
    Fail(terminal, file.string() + " has no device with the identity key " + shownKey);
    return ExitStatus::Failure;
  }
  // With a repeated key there is no telling which line is meant, so none is changed.
  if (found.size() > 1) {
    std::string lines;
    for (const std::size_t line : found) {
      lines.append(lines.empty() ? "" : ", ").append(LineNumber(line));
    }
    Fail(terminal, file.string() + " has several devices with the identity key " + shownKey +
                       ", on lines " + lines + "; see dsv check --duplicates");
    return ExitStatus::Failure;
  }
  const std::size_t line = found[0];
  const std::string_view before = (*records)[line];
  // The whole line is rebuilt from its parsed fields, so on a line that is not normal more than
  // the requested fields could change. The view before must not be used once Replace has altered
  // the list.
  if (!IsNormalRecord(before)) {
    Fail(terminal, "line " + LineNumber(line) + " of " + file.string() +
                       " is not a normal record; see dsv check");
    return ExitStatus::Failure;
  }
  DeviceFields fields = ParseDeviceRecord(before);
  // The result can be ignored: the same changes passed above, and whether they pass does not
  // depend on the fields.
  ApplyChanges(terminal, changes, fields);
  const std::string after = FormatDeviceRecord(fields);
  // Setting a value the record already has succeeds without writing the file.
  if (after == before) {
    return ExitStatus::Success;
  }
  // A new vid or pid may give the record a key that another line holds. The line itself is
  // skipped, or a change that keeps the key would clash with its own old record.
  for (std::size_t i = 0; i < records->size(); ++i) {
    if (i != line && SameIdentityKey(after, (*records)[i])) {
      Fail(terminal, "line " + LineNumber(i) + " of " + file.string() +
                         " already has the identity key " +
                         ShownText(terminal, after.substr(0, kIdentityKeyLength)));
      return ExitStatus::Failure;
    }
  }
  records->Replace(line, after);
  return Save(terminal, file, *records, fileKey);
}

}  // namespace devicesieve
