// Record texts between the program's code page 936 bytes and the terminal, which
// dsv takes to speak UTF-8; in raw mode the bytes pass through unchanged. What to
// tell the user when a text does not convert is left to the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devicesieve {

enum class TextMode { Converted, Raw };

// A text typed or piped in, as record bytes; nothing when it is not UTF-8 or holds
// a character that code page 936 lacks.
std::optional<std::string> RecordFromTerminal(std::string_view text, TextMode mode);

// Record bytes for the terminal; nothing when they are not a valid code page 936
// text (a lone lead byte, say).
std::optional<std::string> TerminalFromRecord(std::string_view record, TextMode mode);

// One of the program's fixed messages for the terminal, always converted, also in
// raw mode: only record texts are raw.
std::string TerminalMessage(std::string_view message);

}  // namespace devicesieve
