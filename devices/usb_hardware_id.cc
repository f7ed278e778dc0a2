/*
 * Reads USB node identifiers by cutting each matched piece off the front of a string view. Letters
 * are compared by ASCII case folding, whatever the locale, and the ids come out lower-cased, so
 * that the same id gives the same text. A text that departs from the required beginning gives
 * nothing rather than a partial result.
 */
#include "devices/usb_hardware_id.h"

#include <cstddef>

namespace devicesieve {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsHexDigit(char c) {
  const char lower = LowerAscii(c);
  return (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f');
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
      return false;
  }
  return true;
}

// Four hexadecimal digits at the start of text, lower-cased; nothing otherwise.
std::optional<std::string> ReadFourHexDigits(std::string_view text) {
  if (text.size() < 4)
    return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsHexDigit(text[i]))
      return std::nullopt;
    digits += LowerAscii(text[i]);
  }
  return digits;
}

// Keeps a longer value from passing for a shorter one: after "PID_0825", a further digit is
// refused.
bool EndsPart(std::string_view rest) {
  return rest.empty() || rest.front() == '&';
}

// Whether one of the '&'-separated parts after the ids is "MI_" and two hex digits.
bool HasInterfacePart(std::string_view rest) {
  // The rest is empty or starts with '&' at the top of each round, which the caller must ensure
  // for the first. For "&REV_0012&MI_00" the first round tests "REV_0012", the second "MI_00",
  // which matches.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '&'
    const std::size_t end = rest.find('&');
    const std::string_view part = rest.substr(0, end);
    if (part.size() == 5 && StartsWithIgnoringCase(part, "MI_") && IsHexDigit(part[3]) &&
        IsHexDigit(part[4])) {
      return true;
    }
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end);
  }
  return false;
}

}  // namespace

std::optional<UsbHardwareId> ReadUsbHardwareId(std::string_view text) {
  constexpr std::string_view kVendor = "USB\\VID_";
  constexpr std::string_view kProduct = "&PID_";
  if (!StartsWithIgnoringCase(text, kVendor))
    return std::nullopt;
  text.remove_prefix(kVendor.size());
  std::optional<std::string> vid = ReadFourHexDigits(text);
  if (!vid)
    return std::nullopt;
  text.remove_prefix(4);
  if (!StartsWithIgnoringCase(text, kProduct))
    return std::nullopt;
  text.remove_prefix(kProduct.size());
  std::optional<std::string> pid = ReadFourHexDigits(text);
  if (!pid)
    return std::nullopt;
  text.remove_prefix(4);
  // Must come before HasInterfacePart, which drops the first byte without looking at it.
  if (!EndsPart(text))
    return std::nullopt;
  return UsbHardwareId{std::move(*vid), std::move(*pid), HasInterfacePart(text)};
}

bool IsVideoClassCompatibleId(std::string_view text) {
  constexpr std::string_view kVideoClass = "USB\\Class_0E";
  if (!StartsWithIgnoringCase(text, kVideoClass))
    return false;
  // "USB\Class_0E&SubClass_01" passes, "USB\Class_0E1" does not.
  return EndsPart(text.substr(kVideoClass.size()));
}

}  // namespace devicesieve
