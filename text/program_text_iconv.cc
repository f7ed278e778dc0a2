#include "text/program_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "text/byte_sequences.h"

namespace devicesieve {
namespace {

constexpr const char* kCodePage936 = "CP936";
constexpr const char* kUtf8 = "UTF-8";
constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

// How a lossy conversion steps over input that does not convert: the text it
// writes instead and how many bytes that text stands for (at least one).
struct Replacement {
  std::string_view text;
  std::size_t (*badSequenceLength)(std::string_view rest);
};

constexpr Replacement kUnicodeReplacement{kReplacementCharacterUtf8, CodePage936BadSequenceLength};
constexpr Replacement kQuestionMark{"?", Utf8BadSequenceLength};

// Without a replacement, converts the whole input or nothing: an unconvertible
// or incomplete sequence gives nothing rather than a text with a gap in it. The
// converter is opened for each call, so no shift state outlives it.
std::optional<std::string> Convert(std::string_view input, const char* from, const char* to,
                                   const Replacement* replacement) {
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
    if (replacement == nullptr) {
      ok = false;
      break;
    }
    const std::size_t skipped =
        std::min(inLeft, replacement->badSequenceLength(std::string_view(in, inLeft)));
    in += skipped;
    inLeft -= skipped;
    if (output.size() - produced < replacement->text.size()) {
      output.resize(output.size() * 2 + replacement->text.size());
    }
    std::copy(replacement->text.begin(), replacement->text.end(), output.begin() + produced);
    produced += replacement->text.size();
  }
  iconv_close(converter);
  if (!ok) {
    return std::nullopt;
  }
  output.resize(produced);
  return output;
}

// The lossy conversions fail only where the platform lacks code page 936, and
// then ProgramText has failed already when the program made its texts.
std::string ConvertLossy(std::string_view input, const char* from, const char* to,
                         const Replacement& replacement) {
  std::optional<std::string> output = Convert(input, from, to, &replacement);
  if (!output) {
    throw std::runtime_error("the platform cannot convert code page 936");
  }
  return *std::move(output);
}

}  // namespace

std::optional<std::string> CodePage936FromUtf8(std::string_view utf8) {
  return Convert(utf8, kUtf8, kCodePage936, nullptr);
}

std::optional<std::string> Utf8FromCodePage936(std::string_view narrow) {
  return Convert(narrow, kCodePage936, kUtf8, nullptr);
}

std::string Utf8FromCodePage936Lossy(std::string_view narrow) {
  return ConvertLossy(narrow, kCodePage936, kUtf8, kUnicodeReplacement);
}

std::string CodePage936FromUtf8Lossy(std::string_view utf8) {
  return ConvertLossy(utf8, kUtf8, kCodePage936, kQuestionMark);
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
