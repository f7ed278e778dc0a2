// The devices named on dsv's command line, in every spelling of an identity key.
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "core/device_record.h"

namespace devicesieve {
namespace {

constexpr std::string_view kSpellings =
    "give VID PID, VID:PID, VID_PID or VIDPID, each id 4 bytes in code page 936";

// Of two arguments, the first is the VID and the second the PID; a lone
// argument or one of several is a whole key.
std::string ArgumentName(std::size_t count, std::size_t i) {
  if (count != 2) {
    return "KEY";
  }
  return i == 0 ? "VID" : "PID";
}

}  // namespace

// Converts every argument to record bytes first, lets ParseKeyArguments make keys of them, and
// words its outcome. Keys come back only with Success; a lone VID or a wrong number of devices is
// a usage error, the other refusals are plain failures.
TypedKeys KeysFromArguments(const Terminal& terminal, const std::vector<std::string>& arguments,
                            KeyCount count) {
  std::vector<std::string> bytes;
  bytes.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::optional<std::string> converted = RecordFromTerminal(arguments[i], terminal.mode);
    if (!converted) {
      Fail(terminal, ArgumentName(arguments.size(), i) + " \"" + arguments[i] +
                         "\" does not convert from UTF-8 to code page 936; use --raw to pass "
                         "its bytes unchanged");
      return {ExitStatus::Failure, {}};
    }
    bytes.push_back(*std::move(converted));
  }
  KeyArguments parsed = ParseKeyArguments(bytes);
  // The index is checked first because failed need not point at an argument; typed is then empty.
  const std::string typed = parsed.failed < arguments.size() ? arguments[parsed.failed] : "";
  switch (parsed.outcome) {
    case KeySpellingOutcome::Parsed:
      break;
    case KeySpellingOutcome::IdNotFourBytes:
      // Passing 2 makes ArgumentName say VID or PID by position. The size is taken from the
      // converted bytes, since a Chinese character has three bytes in UTF-8 but two in code page
      // 936.
      Fail(terminal, ArgumentName(2, parsed.failed) +
                         " must be exactly 4 bytes in code page 936; \"" + typed + "\" is " +
                         std::to_string(bytes[parsed.failed].size()));
      return {ExitStatus::Failure, {}};
    case KeySpellingOutcome::VidWithoutPid:
      Fail(terminal, "\"" + typed + "\" is a VID without its PID; " + std::string(kSpellings));
      return {ExitStatus::UsageError, {}};
    case KeySpellingOutcome::NotAKey:
      Fail(terminal, "\"" + typed + "\" names no device; " + std::string(kSpellings));
      return {ExitStatus::Failure, {}};
  }
  // Keys are counted, not arguments: a VID and a PID given separately are two arguments but one
  // device.
  if (count == KeyCount::One && parsed.keys.size() != 1) {
    Fail(terminal, "give one device, not " + std::to_string(parsed.keys.size()));
    return {ExitStatus::UsageError, {}};
  }
  return {ExitStatus::Success, std::move(parsed.keys)};
}

std::string ShownText(const Terminal& terminal, std::string_view record) {
  // Bytes that do not convert are shown as they are, so the caller always has a text to print.
  std::optional<std::string> shown = TerminalFromRecord(record, terminal.mode);
  return shown ? *std::move(shown) : std::string(record);
}

}  // namespace devicesieve
