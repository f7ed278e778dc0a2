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

// One direction of the system's converter, open for the life of the object.
class Converter {
 public:
  Converter(const char* from, const char* to) : handle_(iconv_open(to, from)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (IsOpen()) {
      iconv_close(handle_);
    }
  }

  bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Without a replacement, converts the whole input or nothing: an unconvertible
  // or incomplete sequence gives nothing rather than a text with a gap in it.
  // Each call starts from the initial state, so none outlives a failed call.
  std::optional<std::string> Run(std::string_view input, const Replacement* replacement) {
    if (!IsOpen()) {
      return std::nullopt;
    }
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string output(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t produced = 0;
    while (inLeft > 0) {
      char* out = output.data() + produced;
      std::size_t outLeft = output.size() - produced;
      const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
      produced = output.size() - outLeft;
      if (result != static_cast<std::size_t>(-1)) {
        continue;
      }
      if (errno == E2BIG) {
        output.resize(output.size() * 2);
        continue;
      }
      if (replacement == nullptr) {
        return std::nullopt;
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
    output.resize(produced);
    return output;
  }

 private:
  iconv_t handle_;
};

// The system's converter leaves some characters out without an error (the
// Unicode tag characters, for one). A text counts as converted only when its
// code page 936 bytes, converted back, give exactly the text again.
class FromUtf8 {
 public:
  bool IsOpen() const { return forward_.IsOpen() && backward_.IsOpen(); }

  std::optional<std::string> Convert(std::string_view utf8) {
    std::optional<std::string> narrow = forward_.Run(utf8, nullptr);
    if (!narrow || backward_.Run(*narrow, nullptr) != utf8) {
      return std::nullopt;
    }
    return narrow;
  }

 private:
  Converter forward_{kUtf8, kCodePage936};
  Converter backward_{kCodePage936, kUtf8};
};

}  // namespace

std::optional<std::string> CodePage936FromUtf8(std::string_view utf8) {
  return FromUtf8().Convert(utf8);
}

std::optional<std::string> Utf8FromCodePage936(std::string_view narrow) {
  return Converter(kCodePage936, kUtf8).Run(narrow, nullptr);
}

// The conversions fail as a whole only where the platform lacks code page 936,
// and then ProgramText has failed already when the program made its texts.
std::string Utf8FromCodePage936Lossy(std::string_view narrow) {
  std::optional<std::string> utf8 =
      Converter(kCodePage936, kUtf8).Run(narrow, &kUnicodeReplacement);
  if (!utf8) {
    throw std::runtime_error("the platform cannot convert code page 936");
  }
  return *std::move(utf8);
}

// A text that does not convert whole goes a character at a time (a broken
// sequence counting as one), so that each one that fails becomes one '?'.
std::string CodePage936FromUtf8Lossy(std::string_view utf8) {
  FromUtf8 converter;
  if (!converter.IsOpen()) {
    throw std::runtime_error("the platform cannot convert code page 936");
  }
  if (std::optional<std::string> whole = converter.Convert(utf8)) {
    return *std::move(whole);
  }
  std::string narrow;
  narrow.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::size_t length = Utf8BadSequenceLength(utf8);
    const std::optional<std::string> character = converter.Convert(utf8.substr(0, length));
    narrow.append(character ? *character : "?");
    utf8.remove_prefix(length);
  }
  return narrow;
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
