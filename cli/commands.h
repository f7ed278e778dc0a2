// The commands of dsv, the device-list tool for scripts and repair. Each takes its
// arguments, the file key and the standard streams and gives the exit status, and
// nothing is written on any failure. Reading the command line and the key setting
// is command_line's job; the file layouts are file/'s.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "core/device_lines.h"
#include "devices/connected_cameras.h"

namespace devicesieve {

class FileKey;

// Trouble is diff's status for a file it cannot compare, the same number as a
// usage error, as diff has it.
enum class ExitStatus { Success = 0, Failure = 1, UsageError = 2, Trouble = 2 };

// The streams of one run and how record texts cross them.
struct Terminal {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  TextMode mode;
};

// One device for add as it was typed: its key as one or two arguments in the
// terminal's encoding (or raw bytes) and the six numbers as text, so that a
// refusal can quote what was given.
struct NewDevice {
  std::vector<std::string> key;
  std::string width = "0";
  std::string height = "0";
  std::string assist = "0";
  std::string sdk = "0";
  std::string custom = "0";
  std::string reserve = "0";
};

enum class ListNames { Without, With };

// Prints every record on a line of its own, in file order; with names, each
// record is followed by a tab, its vendor's name, a tab and its product's name
// (UTF-8, empty when unknown), so that the names are always the last two fields.
// Refuses, before printing anything, a record that does not convert or that
// would not come back the same through save: one holding a line feed or ending in
// a carriage return.
ExitStatus ListCommand(const Terminal& terminal, const std::filesystem::path& file,
                       const FileKey& key, ListNames names = ListNames::Without);

// Prints "VENDOR<TAB>PRODUCT" for the ids, fields empty when unknown (an id that
// does not convert is unknown); succeeds whatever is known. Needs no file key.
ExitStatus NamesCommand(const Terminal& terminal, const std::string& vid, const std::string& pid);

// Saves the lines of standard input as the file's records. A line that does not
// convert, holds a zero byte or is longer than a record slot (31 bytes) is refused
// rather than cut.
ExitStatus SaveCommand(const Terminal& terminal, const std::filesystem::path& file,
                       const FileKey& key);

ExitStatus ConvertCommand(const Terminal& terminal, const std::filesystem::path& input,
                          const std::filesystem::path& output, const FileKey& key);

// Appends the device, refusing what the device editor refuses when it adds one.
ExitStatus AddCommand(const Terminal& terminal, const std::filesystem::path& file,
                      const NewDevice& device, const FileKey& key);

// Removes every line with any of the identity keys, given in any spelling; a key
// that no line has is a failure, and nothing is written.
ExitStatus RemoveCommand(const Terminal& terminal, const std::filesystem::path& file,
                         const std::vector<std::string>& keys, const FileKey& key);

ExitStatus SortCommand(const Terminal& terminal, const std::filesystem::path& file,
                       const FileKey& key);

enum class CheckDuplicates { No, Yes };

// Reports every way in which a line is not a normal record, and with duplicates
// every line whose identity key an earlier line has; a failure when it finds
// any, so that scripts can test a file.
ExitStatus CheckCommand(const Terminal& terminal, const std::filesystem::path& file,
                        const FileKey& key, CheckDuplicates duplicates = CheckDuplicates::No);

// What scan does with a device-list file besides listing the cameras.
enum class ScanFileUse {
  kNone,
  // Each line gets a fifth field: present or absent in the file.
  kMarkPresence,
  // Each camera whose identity key the file lacks is appended with zero settings.
  kAddMissing,
};

// Prints each camera as "VID PID<TAB>maker<TAB>product<TAB>where" in UTF-8;
// none is not a failure. The file and key are used only with a ScanFileUse other
// than kNone. Adding follows the editor's duplicate rule, so two identical
// cameras are added once; when nothing is missing the file is not written.
ExitStatus ScanCommand(const Terminal& terminal, const std::vector<ConnectedCamera>& cameras,
                       ScanFileUse use, const std::filesystem::path& file, const FileKey* key);

ExitStatus DecipherCommand(const Terminal& terminal, const std::filesystem::path& file,
                           const FileKey& key);

ExitStatus EncipherCommand(const Terminal& terminal, const std::filesystem::path& file,
                           const FileKey& key);

// Loading and saving for the commands of the other files, with the same messages
// on failure: nothing on a load failure, the exit status of a save.
std::optional<DeviceLines> LoadDeviceList(const Terminal& terminal,
                                          const std::filesystem::path& file, const FileKey& key);
ExitStatus SaveDeviceList(const Terminal& terminal, const std::filesystem::path& file,
                          const DeviceLines& records, const FileKey& key);

}  // namespace devicesieve
