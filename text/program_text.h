// Conversion between the program's code page 936 and UTF-8. The program's own
// texts are written as UTF-8 in the sources and converted here once, so that every
// compiler gives the same bytes; showing texts in a toolkit is the back end's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devicesieve {

// UTF-8 to code page 936; nothing when some character has no code page 936 form.
std::optional<std::string> CodePage936FromUtf8(std::string_view utf8);

// Code page 936 to UTF-8; nothing when the bytes are not a valid code page 936
// text (a lone lead byte, say).
std::optional<std::string> Utf8FromCodePage936(std::string_view narrow);

// The two conversions a window needs to show texts and read them back. They never
// fail: code page 936 bytes that do not decode become U+FFFD each (a lead byte with
// its trail byte as one, a lead byte without a valid trail byte alone), and a
// character that code page 936 cannot hold becomes one '?', as does each broken
// UTF-8 sequence. Only what is shown is lossy; callers keep their own bytes.
std::string Utf8FromCodePage936Lossy(std::string_view narrow);
std::string CodePage936FromUtf8Lossy(std::string_view utf8);

// One of the program's own texts as code page 936 bytes. The texts are fixed,
// so a failure here is a fault of the build or the platform: std::runtime_error.
std::string ProgramText(std::u8string_view utf8);

}  // namespace devicesieve
