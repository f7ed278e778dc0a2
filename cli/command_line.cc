/*
 * Turns dsv's arguments into one call of a command function. RunCommandLine registers each
 * subcommand with CLI11, binds its arguments to local variables, and pairs all but names with a
 * lambda that reads those variables after parsing. Control then passes through fixed stages:
 * parse, refuse CSV-only options that do not fit, run names or a scan without a file, read the
 * file key, and run the lambda of the parsed command. The order matters, because the stages before
 * the key have to work when the key setting is broken, and the lambdas hold references into this
 * one stack frame.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/compare_commands.h"
#include "cli/edit_commands.h"
#include "cli/exchange_commands.h"
#include "devices/connected_cameras.h"
#include "devices/database_names.h"
#include "file/file_key.h"

namespace devicesieve {
namespace {

constexpr const char* kDescription =
    "dsv reads and writes device-list files (.dsv) for scripts and repair, with the rules of the "
    "deviceSieve editor.";

constexpr const char* kFooter =
    "Record texts are code page 936 bytes in the file; dsv converts them to and from UTF-8 on the "
    "terminal, and --raw passes the bytes through unchanged both ways (also the VID and PID of add "
    "and remove). A text that does not convert is refused, never dropped.\n"
    "\n"
    "Lines are numbered from 1, as list prints them.\n"
    "\n"
    "Exit status: 0 done; 1 the command failed or refused, or check found a problem (nothing is "
    "written on a failure); 2 the command line is wrong.\n"
    "\n"
    "Files are enciphered under the file key: DEVICESIEVE_FILE_KEY, 16 hexadecimal digits, or the "
    "build's default where it is unset.";

constexpr const char* kIdentityKey =
    "The identity key is VID_PID, ASCII letters compared in either case.";

constexpr const char* kKeySpellings =
    "A device is given as VID PID or as one argument VID:PID, VID_PID or VIDPID.";

// A file argument is UTF-8 on Windows (see startup.h), where it becomes the wide
// name; elsewhere a char8_t text is taken as the bytes of the name, unconverted.
std::filesystem::path PathFromArgument(const std::string& argument) {
  return std::u8string(argument.begin(), argument.end());
}

using Run = std::function<ExitStatus(const Terminal&, const FileKey&)>;

// Pairs a subcommand with the call that carries it out. The App belongs to the parser that made
// it, so the pointer is good only while dsv lives in RunCommandLine.
struct Command {
  CLI::App* app;
  Run run;
};

CLI::App* AddCommandTo(CLI::App& dsv, const char* name, const std::string& description) {
  CLI::App* command = dsv.add_subcommand(name, description);
  // Fallthrough hands an option the subcommand does not know to dsv itself, so --raw works on
  // either side of the command name: dsv --raw list FILE and dsv list --raw FILE set the same
  // flag.
  command->fallthrough();
  return command;
}

// A name without dashes makes a positional argument, and positionals fill in the order they are
// added. For a command with several files the order of these calls is therefore the order on the
// command line.
void AddFile(CLI::App& command, std::string& file, const char* name = "FILE") {
  command.add_option(name, file, "a device-list file")->required();
}

// One device: VID and PID, or the whole key in VID.
CLI::Option* AddKey(CLI::App& command, std::string& vid, std::string& pid) {
  command
      .add_option("VID", vid,
                  "vendor id, 4 bytes in code page 936, or the whole device as VID:PID, VID_PID "
                  "or VIDPID")
      ->required();
  return command.add_option("PID", pid, "product id, 4 bytes in code page 936");
}

// The key's arguments as typed: the VID alone, or with the PID when one was given.
std::vector<std::string> KeyArgumentsOf(const std::string& vid, const std::string& pid,
                                        const CLI::Option& pidOption) {
  // Asks whether a PID was given, not whether it is empty. 1234:ABCD alone yields one element and
  // 1234 ABCD yields two; an explicitly empty PID also yields two, so KeysFromArguments can judge
  // what was typed.
  if (pidOption.count() == 0) {
    return {vid};
  }
  return {vid, pid};
}

// The value stays text and range is only its help line, so parsing accepts --width 10000;
// AddCommand applies the limit and refuses it with Failure, not UsageError. capture_default_str
// copies the current value into the help, so the variable must already hold its default here.
void AddNumber(CLI::App& command, const char* name, std::string& value, const char* range) {
  command.add_option(name, value, range)->type_name("N")->capture_default_str();
}

// The first argument that is not an option, when no command has its name.
// Options before the command take no value, so it is the command the user meant.
std::optional<std::string> UnknownCommand(const CLI::App& dsv, int argc, const char* const* argv) {
  // For dsv --raw lst FILE this skips --raw and settles on lst. A first word that does name a
  // command gives nothing, since the mistake then lies elsewhere on the line and CLI11's own
  // message describes it.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with('-')) {
      continue;
    }
    // The empty filter asks CLI11 for all registered subcommands; the overload without an argument
    // would give only those already parsed.
    for (const CLI::App* command : dsv.get_subcommands({})) {
      if (command->get_name() == argument) {
        return std::nullopt;
      }
    }
    return argument;
  }
  return std::nullopt;
}

}  // namespace

ExitStatus RunCommandLine(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                          std::ostream& err) {
  CLI::App dsv(kDescription, "dsv");
  dsv.footer(kFooter);
  dsv.set_version_flag("--version", std::string("dsv ") + DEVICESIEVE_VERSION);
  // Requires one command and accepts no second. The variables below rely on this, as one of them
  // may serve several commands.
  dsv.require_subcommand(1);
  // Options start with a dash on every system; on Windows a slash would otherwise
  // start one too, and take a file or id that begins with it for an option.
  dsv.allow_windows_style_options(false);
  bool raw = false;
  dsv.add_flag("--raw", raw, "pass record texts through as bytes, unconverted");

  // Shared by the commands: file is bound as FILE, but as IN for convert, A for diff and OURS for
  // merge. Sharing works because only one command is parsed per run, so only its arguments are
  // stored here.
  std::string file;
  std::string output;
  NewDevice device;
  // The lambdas gathered here capture by reference, so they see the values that parsing stores
  // later. They must run before this function returns, and the variables they use have to live in
  // its outermost scope.
  std::vector<Command> commands;

  CLI::App* list = AddCommandTo(
      dsv, "list",
      "Print each record of FILE (either layout) on a line of its own, in file order. Before "
      "printing anything it refuses a record that does not convert (see --raw) or that holds a "
      "line feed or ends in a carriage return, which save could not read back as it was (see "
      "decipher).");
  AddFile(*list, file);
  // export binds its own --names to this same flag further down.
  bool withNames = false;
  list->add_flag("--names", withNames,
                 "after each record, a tab, the vendor's name, a tab and the product's name from "
                 "the USB ID database (UTF-8, empty when unknown)");
  commands.push_back({list, [&](const Terminal& t, const FileKey& k) {
                        return ListCommand(t, PathFromArgument(file), k,
                                           withNames ? ListNames::With : ListNames::Without);
                      }});

  CLI::App* save = AddCommandTo(
      dsv, "save",
      "Save the lines of standard input as the records of FILE, in the current layout. A line "
      "ends at a line feed, with one carriage return before it dropped; a final line feed starts "
      "no further record, and an empty line is an empty record. A line longer than 31 bytes or "
      "holding a zero byte is refused, not cut.");
  AddFile(*save, file);
  commands.push_back({save, [&](const Terminal& t, const FileKey& k) {
                        return SaveCommand(t, PathFromArgument(file), k);
                      }});

  CLI::App* convert =
      AddCommandTo(dsv, "convert",
                   "Load IN in either layout and save its records as OUT in the current layout.");
  AddFile(*convert, file, "IN");
  AddFile(*convert, output, "OUT");
  commands.push_back({convert, [&](const Terminal& t, const FileKey& k) {
                        return ConvertCommand(t, PathFromArgument(file), PathFromArgument(output),
                                              k);
                      }});

  CLI::App* add = AddCommandTo(
      dsv, "add",
      std::string("Append one device to FILE, which must exist (dsv save FILE < /dev/null makes "
                  "an empty one). Refused: a VID or PID that is not exactly 4 bytes in code page "
                  "936, a number outside its range, an identity key already in FILE. ") +
          kIdentityKey + " " + kKeySpellings);
  AddFile(*add, file);
  std::string keyVid;
  std::string keyPid;
  // AddKey stores into keyVid and keyPid; the option it returns is kept because its count tells
  // later whether a PID was typed.
  const CLI::Option* addPid = AddKey(*add, keyVid, keyPid);
  AddNumber(*add, "--width", device.width, "interpolated width, 0 to 9999");
  AddNumber(*add, "--height", device.height, "interpolated height, 0 to 9999");
  AddNumber(*add, "--assist", device.assist, "camera role, 0 to 99");
  AddNumber(*add, "--sdk", device.sdk, "SDK kind, 0 to 99");
  AddNumber(*add, "--custom", device.custom, "customisation set, 0 to 99");
  AddNumber(*add, "--reserve", device.reserve, "reserved, 0 to 99");
  commands.push_back({add, [&](const Terminal& t, const FileKey& k) {
                        // Put together here rather than at registration, when nothing has been
                        // parsed and the count is still zero.
                        device.key = KeyArgumentsOf(keyVid, keyPid, *addPid);
                        return AddCommand(t, PathFromArgument(file), device, k);
                      }});

  CLI::App* remove = AddCommandTo(
      dsv, "remove",
      std::string("Remove every line of FILE with any of the identity keys. When a key matches "
                  "no line, the exit status is 1, the keys that match none are named and nothing "
                  "is written. ") +
          kIdentityKey + " " + kKeySpellings +
          " Exactly two arguments of 4 bytes are one device, VID PID.");
  AddFile(*remove, file);
  std::vector<std::string> removeKeys;
  // expected(1, -1) takes one or more arguments without an upper limit. FILE is added first and
  // takes the first argument, leaving the rest as keys; whether two of them form one VID PID pair
  // is settled in KeysFromArguments, not here.
  remove->add_option("KEY", removeKeys, "a device: VID:PID, VID_PID or VIDPID, or VID PID")
      ->required()
      ->expected(1, -1);
  commands.push_back({remove, [&](const Terminal& t, const FileKey& k) {
                        return RemoveCommand(t, PathFromArgument(file), removeKeys, k);
                      }});

  CLI::App* set = AddCommandTo(
      dsv, "set",
      std::string("Change the given fields of the one line of FILE with the identity key, with "
                  "add's rules. Refused, nothing written: no line or several lines have the key, "
                  "the line is not a normal record, a new VID and PID that another line has. "
                  "Nothing to change: FILE is not written. ") +
          kKeySpellings);
  AddFile(*set, file);
  // Binds the same keyVid and keyPid as add but keeps its own option for the count, since add's
  // option stays at zero when set is the command.
  const CLI::Option* setPid = AddKey(*set, keyVid, keyPid);
  DeviceChanges changes;
  // Unlike add's numbers, the options of set show no default in the help. Their ranges are again
  // only help text: no range is checked while parsing.
  set->add_option("--vid", changes.vid, "new vendor id, 4 bytes in code page 936")->type_name("V");
  set->add_option("--pid", changes.pid, "new product id, 4 bytes in code page 936")->type_name("P");
  set->add_option("--width", changes.width, "interpolated width, 0 to 9999")->type_name("N");
  set->add_option("--height", changes.height, "interpolated height, 0 to 9999")->type_name("N");
  set->add_option("--assist", changes.assist, "camera role, 0 to 99")->type_name("N");
  set->add_option("--sdk", changes.sdk, "SDK kind, 0 to 99")->type_name("N");
  set->add_option("--custom", changes.custom, "customisation set, 0 to 99")->type_name("N");
  set->add_option("--reserve", changes.reserve, "reserved, 0 to 99")->type_name("N");
  commands.push_back({set, [&](const Terminal& t, const FileKey& k) {
                        return SetCommand(t, PathFromArgument(file),
                                          KeyArgumentsOf(keyVid, keyPid, *setPid), changes, k);
                      }});

  CLI::App* sort = AddCommandTo(
      dsv, "sort",
      "Sort the lines of FILE in the editor's order and save it: by byte value, a double-byte "
      "character counting as one, no case folding, so upper case comes before lower case.");
  AddFile(*sort, file);
  commands.push_back({sort, [&](const Terminal& t, const FileKey& k) {
                        return SortCommand(t, PathFromArgument(file), k);
                      }});

  CLI::App* check = AddCommandTo(
      dsv, "check",
      "Report each line of FILE that is not a normal record, as \"LINE: problem\": a length "
      "other than 31, a byte at a separator position (4, 9, 14, 19, 22, 25, 28, counted from 0) "
      "that is not an underscore, a number field that is not all decimal digits. The exit status "
      "is 1 when any problem is found.");
  AddFile(*check, file);
  bool duplicates = false;
  check->add_flag("--duplicates", duplicates,
                  "also report \"LINE: same VID and PID as line K\" for each line whose identity "
                  "key an earlier line has (ASCII letters in either case)");
  commands.push_back({check, [&](const Terminal& t, const FileKey& k) {
                        return CheckCommand(
                            t, PathFromArgument(file), k,
                            duplicates ? CheckDuplicates::Yes : CheckDuplicates::No);
                      }});

  CLI::App* diff = AddCommandTo(
      dsv, "diff",
      "Compare A and B by identity key, one line per difference, in B's order then A's: \"+ "
      "RECORD\" only in B, \"- RECORD\" only in A, \"~ VID_PID: width 1920 -> 1280\" for the same "
      "key with other fields (values as stored), and \"order differs\" when the records both "
      "have stand in another order. Lines that are not normal records are compared as whole "
      "texts; several lines with one key pair in their order. Exit status as diff's: 0 the same, "
      "1 different, 2 trouble.");
  std::string other;
  AddFile(*diff, file, "A");
  // A is file and B is other. DiffCommand gets them in that order, which decides the side that a +
  // or a - stands for.
  AddFile(*diff, other, "B");
  bool diffNames = false;
  diff->add_flag("--names", diffNames,
                 "after each record, a tab, the vendor's name, a tab and the product's name");
  commands.push_back({diff, [&](const Terminal& t, const FileKey& k) {
                        return DiffCommand(t, PathFromArgument(file), PathFromArgument(other), k,
                                           diffNames ? ListNames::With : ListNames::Without);
                      }});

  CLI::App* merge = AddCommandTo(
      dsv, "merge",
      "Merge OURS and THEIRS, both changed from BASE, by identity key, and save the result as "
      "OUT (OURS when not given): a device added, removed or changed on one side takes that "
      "change. A conflict is reported on standard error, one line each; then the exit status is "
      "1 and nothing is written. Every line must be a normal record with a key of its own. As a "
      "git merge driver: dsv merge %O %A %B.");
  std::string base;
  std::string theirs;
  std::string mergeOut;
  // git fills %O %A %B with the ancestor, the current version and the other version, so these
  // three positionals must stay in this order. git takes the merge result from %A, which agrees
  // with OURS as the default output.
  AddFile(*merge, base, "BASE");
  AddFile(*merge, file, "OURS");
  AddFile(*merge, theirs, "THEIRS");
  merge->add_option("-o,--output", mergeOut, "save the result here, not in OURS")->type_name("OUT");
  commands.push_back(
      {merge, [&](const Terminal& t, const FileKey& k) {
         // An empty path stands for no -o; choosing the output is then left to MergeCommand.
         return MergeCommand(
             t, PathFromArgument(base), PathFromArgument(file), PathFromArgument(theirs),
             mergeOut.empty() ? std::filesystem::path() : PathFromArgument(mergeOut), k);
       }});

  CLI::App* decipher = AddCommandTo(
      dsv, "decipher",
      "Write the deciphered image of FILE, of any length, to standard output, for inspection "
      "and repair.");
  AddFile(*decipher, file);
  commands.push_back({decipher, [&](const Terminal& t, const FileKey& k) {
                        return DecipherCommand(t, PathFromArgument(file), k);
                      }});

  CLI::App* encipher = AddCommandTo(
      dsv, "encipher",
      "Encipher the bytes of standard input as FILE, unchecked, for repair: the reverse of "
      "decipher.");
  AddFile(*encipher, file);
  commands.push_back({encipher, [&](const Terminal& t, const FileKey& k) {
                        return EncipherCommand(t, PathFromArgument(file), k);
                      }});

  // export and import: CSV or JSON on the standard streams.
  std::string format;
  std::string encoding = "utf-8";
  bool byteOrderMark = false;
  // Registers the two options that export and import have in common. IsMember turns any other word
  // into a parse error, so format and encoding hold one of the listed words once either command
  // runs.
  const auto addFormat = [&](CLI::App& command) {
    command.add_option("--format", format, "csv or json")
        ->required()
        ->check(CLI::IsMember({"csv", "json"}));
    return command
        .add_option("--encoding", encoding,
                    "the CSV text's encoding, utf-8 or cp936 (code page 936, as "
                    "Chinese spreadsheet programs write CSV); JSON is always UTF-8")
        ->check(CLI::IsMember({"utf-8", "cp936"}))
        ->capture_default_str();
  };
  CLI::App* exportCommand = AddCommandTo(
      dsv, "export",
      "Write the devices of FILE to standard output as CSV (RFC 4180, a header "
      "vid,pid,width,height,assist,sdk,custom,reserve, numbers unpadded, CRLF line ends) or "
      "JSON (one array of objects with those keys, numbers as numbers). Before writing anything "
      "it refuses a line that is not a normal record (see check).");
  AddFile(*exportCommand, file);
  addFormat(*exportCommand);
  // Only export has --bom, so byteOrderMark stays false for import.
  exportCommand->add_flag("--bom", byteOrderMark,
                          "start UTF-8 CSV with a byte-order mark, for spreadsheet programs");
  exportCommand->add_flag("--names", withNames,
                          "add the columns vendor and product, from the USB ID database");
  CLI::App* importCommand = AddCommandTo(
      dsv, "import",
      "Replace the records of FILE, creating it when missing, with the devices of standard "
      "input, CSV or JSON as export writes them. CSV may start with a byte-order mark, end "
      "lines in LF or CRLF and name its columns in any order; vendor and product are ignored. "
      "Every row is checked with add's rules and for an identity key already given: the first "
      "problem is named with its row and nothing is written.");
  AddFile(*importCommand, file);
  addFormat(*importCommand);
  // Reads format when called, after parsing. IsMember has left only two words, so whatever is not
  // json is csv; a third format would need a branch here as well as a word in the check.
  const auto exchangeFormat = [&] {
    return format == "json" ? ExchangeFormat::kJson : ExchangeFormat::kCsv;
  };
  const auto exchangeEncoding = [&] {
    return encoding == "cp936" ? ExchangeEncoding::kCodePage936 : ExchangeEncoding::kUtf8;
  };
  commands.push_back({exportCommand, [&](const Terminal& t, const FileKey& k) {
                        ExportChoices choices;
                        choices.format = exchangeFormat();
                        choices.encoding = exchangeEncoding();
                        choices.byteOrderMark =
                            byteOrderMark ? ByteOrderMark::kWith : ByteOrderMark::kWithout;
                        choices.names = withNames ? ListNames::With : ListNames::Without;
                        return ExportCommand(t, PathFromArgument(file), k, choices);
                      }});
  commands.push_back({importCommand, [&](const Terminal& t, const FileKey& k) {
                        return ImportCommand(t, PathFromArgument(file), k, exchangeFormat(),
                                             exchangeEncoding());
                      }});

  std::string scanFile;
  std::string scanAddFile;
  CLI::App* scan = AddCommandTo(
      dsv, "scan",
      "Print each connected camera (a USB device with a video interface) on a line of its own, "
      "in UTF-8: \"VID PID<TAB>maker<TAB>product<TAB>where\", where being the port it is "
      "plugged into. A camera that reports no maker or product has the USB ID database's names. "
      "No camera is not a failure. Needs the file key only with a file.");
  // Kept so that --add can exclude it: with both given, parsing fails. The lambda below can
  // therefore look at scanAddFile first without passing over a --file.
  CLI::Option* presence =
      scan->add_option("--file", scanFile, "add a fifth field: present or absent in FILE")
          ->type_name("FILE");
  scan->add_option("--add", scanAddFile,
                   std::string("append each camera whose identity key FILE lacks, with zero "
                               "settings; FILE is written only when something is added. ") +
                       kIdentityKey)
      ->type_name("FILE")
      ->excludes(presence);
  commands.push_back(
      {scan, [&](const Terminal& t, const FileKey& k) {
         // The USB search runs inside the lambda, so it happens only when scan is the command and
         // the file key has been read.
         const std::vector<ConnectedCamera> cameras = FindConnectedCameras(DatabaseCameraNames);
         if (!scanAddFile.empty()) {
           return ScanCommand(t, cameras, ScanFileUse::kAddMissing, PathFromArgument(scanAddFile),
                              &k);
         }
         // Here scanFile is not empty: the case with neither file returns before the lambdas are
         // run.
         return ScanCommand(t, cameras, ScanFileUse::kMarkPresence, PathFromArgument(scanFile), &k);
       }});
  // Needs no file: it runs before the file key is read.
  CLI::App* names = AddCommandTo(
      dsv, "names",
      "Print the vendor's and the product's names for VID and PID from the USB ID database, as "
      "\"VENDOR<TAB>PRODUCT\" in UTF-8, a field empty when unknown; the exit status is 0 either "
      "way. The database is the file named by DEVICESIEVE_USB_IDS, else the system's usb.ids, "
      "else the copy installed with the program.");
  // No lambda is registered for names. The test after parsing calls NamesCommand directly with
  // these two strings.
  std::string namesVid;
  std::string namesPid;
  names
      ->add_option("VID", namesVid,
                   "vendor id, 4 hexadecimal digits, or the whole key as VID:PID, VID_PID or "
                   "VIDPID")
      ->required();
  names->add_option("PID", namesPid, "product id, 4 hexadecimal digits");

  try {
    dsv.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version, with exit code 0. Those must skip the search for
    // an unknown command, or dsv --help lst would complain about lst instead of printing the help.
    if (error.get_exit_code() != 0) {
      if (const std::optional<std::string> unknown = UnknownCommand(dsv, argc, argv)) {
        err << "dsv: unknown command \"" << *unknown << "\" (see dsv --help)\n" << std::flush;
        return ExitStatus::UsageError;
      }
    }
    // exit prints the help or version to out, or the error to err, and returns CLI11's own code.
    // Its various nonzero codes are folded into UsageError, so scripts see one value for a wrong
    // command line.
    return dsv.exit(error, out, err) == 0 ? ExitStatus::Success : ExitStatus::UsageError;
  }

  // Only CSV has an encoding and a byte-order mark; JSON is UTF-8 without one.
  if ((exportCommand->parsed() || importCommand->parsed()) && format == "json" &&
      (encoding != "utf-8" || byteOrderMark)) {
    // Tested after parsing because the rule spans several options. --format json --encoding utf-8
    // passes, as it asks for what JSON has anyway; cp936 or --bom is refused.
    err << "dsv: JSON is always UTF-8 without a byte-order mark; --encoding and --bom are for "
           "CSV\n"
        << "Run with --help for more information.\n";
    return ExitStatus::UsageError;
  }
  // JSON with cp936 has already been refused above, so only CSV reaches this test.
  if (exportCommand->parsed() && encoding == "cp936" && byteOrderMark) {
    err << "dsv: a byte-order mark is for UTF-8; code page 936 has none\n"
        << "Run with --help for more information.\n";
    return ExitStatus::UsageError;
  }
  // Built only now because raw gets its value from parsing; the same Terminal goes to whichever
  // command runs.
  const Terminal terminal{in, out, err, raw ? TextMode::Raw : TextMode::Converted};
  // Listing the cameras alone reads no file, so a broken key setting does not stop it.
  if (scan->parsed() && scanFile.empty() && scanAddFile.empty()) {
    // No path and no key: ScanCommand uses them only when its use is not kNone.
    return ScanCommand(terminal, FindConnectedCameras(DatabaseCameraNames), ScanFileUse::kNone, {},
                       nullptr);
  }
  if (names->parsed()) {
    return NamesCommand(terminal, namesVid, namesPid);
  }
  const FileKeySetting setting = ReadFileKeySetting();
  // Without a key no lambda runs, so no device list is opened and standard input is not read.
  if (!setting.key) {
    err << "dsv: " << setting.error << '\n' << std::flush;
    // diff uses 1 for lists that differ, so a failure before comparing has to be Trouble; 1 would
    // read as a difference.
    return diff->parsed() ? ExitStatus::Trouble : ExitStatus::Failure;
  }
  for (const Command& command : commands) {
    if (command.app->parsed()) {
      return command.run(terminal, *setting.key);
    }
  }
  // Every command registered above either has an entry or has returned already. A new command
  // without an entry would end here, with UsageError and no message.
  return ExitStatus::UsageError;
}

}  // namespace devicesieve
