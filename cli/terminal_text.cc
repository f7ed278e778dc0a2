#include "cli/terminal_text.h"

#include "text/program_text.h"

namespace devicesieve {

std::optional<std::string> RecordFromTerminal(std::string_view text, TextMode mode) {
  switch (mode) {
    case TextMode::Converted:
      return CodePage936FromUtf8(text);
    case TextMode::Raw:
      return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> TerminalFromRecord(std::string_view record, TextMode mode) {
  switch (mode) {
    case TextMode::Converted:
      return Utf8FromCodePage936(record);
    case TextMode::Raw:
      return std::string(record);
  }
  return std::nullopt;
}

std::string TerminalMessage(std::string_view message) {
  // The messages were made from UTF-8 by ProgramText, so they always convert
  // back; the bytes as they are beat an empty line should that ever fail.
  return Utf8FromCodePage936(message).value_or(std::string(message));
}

}  // namespace devicesieve
