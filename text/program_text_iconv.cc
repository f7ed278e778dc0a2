#include "text/program_text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace devicesieve {
namespace {

constexpr const char* kCodePage936 = "CP936";
constexpr const char* kUtf8 = "UTF-8";

// Converts the whole input or nothing: an unconvertible or incomplete sequence
// gives nothing rather than a text with a gap in it.
std::optional<std::string> Convert(std::string_view input, const char* from, const char* to) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::string output(input.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t produced = 0;
  bool ok = true;
  while (inLeft > 0) {
    char* out = output.data() + produced;
    std::size_t outLeft = output.size() - produced;
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    produced = output.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) {
      continue;
    }
    if (errno == E2BIG) {
      output.resize(output.size() * 2);
      continue;
    }
    ok = false;
    break;
  }
  iconv_close(converter);
  if (!ok) {
    return std::nullopt;
  }
  output.resize(produced);
  return output;
}

}  // namespace

std::optional<std::string> CodePage936FromUtf8(std::string_view utf8) {
  return Convert(utf8, kUtf8, kCodePage936);
}

std::optional<std::string> Utf8FromCodePage936(std::string_view narrow) {
  return Convert(narrow, kCodePage936, kUtf8);
}

std::string ProgramText(std::u8string_view utf8) {
  const std::string_view bytes(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::optional<std::string> narrow = CodePage936FromUtf8(bytes);
  if (!narrow) {
    throw std::runtime_error("cannot convert the program's texts to code page 936");
  }
  return *std::move(narrow);
}

}  // namespace devicesieve
