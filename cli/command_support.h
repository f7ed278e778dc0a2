// What the families of dsv commands share: reporting a failure, loading and
// saving a file with the messages every command gives, writing to standard
// output, and the devices named on the command line. The commands themselves
// live in one file per family.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "core/device_lines.h"
#include "core/identity_key.h"
#include "core/list_merge.h"

namespace devicesieve {

class FileKey;

// "dsv: message" on standard error.
void Fail(const Terminal& terminal, std::string_view message);

// Lines are numbered from 1, as list prints them.
std::string LineNumber(std::size_t index);

// Loads the file, or says why not: the editor's message, the file and the
// system's reason.
std::optional<DeviceLines> Load(const Terminal& terminal, const std::filesystem::path& file,
                                const FileKey& key);

// Load, with the records packed for merging as the file is read.
std::optional<PackedList> LoadPacked(const Terminal& terminal, const std::filesystem::path& file,
                                     const FileKey& key);

// Saves the lines with the safe save, or says why not.
ExitStatus Save(const Terminal& terminal, const std::filesystem::path& file,
                const DeviceLines& records, const FileKey& key);
ExitStatus Save(const Terminal& terminal, const std::filesystem::path& file,
                std::span<const PackedRecord> records, const FileKey& key);

ExitStatus Write(const Terminal& terminal, std::string_view bytes);

// Decimal digits only, no sign, at most max; nothing otherwise.
std::optional<std::int32_t> NumberUpTo(std::string_view text, std::int32_t max);

// A record text for messages and output: converted for the terminal, or its
// bytes as they are where it does not convert.
std::string ShownText(const Terminal& terminal, std::string_view record);

enum class KeyCount { One, Several };

struct TypedKeys {
  // Success; Failure or UsageError after saying why.
  ExitStatus status = ExitStatus::Success;
  // Record bytes.
  std::vector<DeviceKey> keys;
};

// The devices that the arguments name in any spelling (see ParseKeyArguments),
// converted from the terminal's encoding.
TypedKeys KeysFromArguments(const Terminal& terminal, const std::vector<std::string>& arguments,
                            KeyCount count);

}  // namespace devicesieve
