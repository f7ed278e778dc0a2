// Fuzzes the readers of Windows USB hardware and compatible ids on any bytes:
// what they read is always four lower-case hexadecimal digits, letter case never
// changes the result, and text after a read hardware id's own parts is ignored
// only after an '&'.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "devices/usb_hardware_id.h"
#include "tests/fuzz/swap_ascii_case.h"

namespace devicesieve {
namespace {

void Require(bool condition, const char* what) {
  if (condition)
    return;
  std::fprintf(stderr, "fuzz_usb_hardware_id: %s\n", what);
  std::abort();
}

bool IsLowerHex(std::string_view digits) {
  if (digits.size() != 4)
    return false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

void CheckHardwareId(std::string_view text) {
  const std::optional<UsbHardwareId> read = ReadUsbHardwareId(text);
  const std::optional<UsbHardwareId> swapped = ReadUsbHardwareId(SwapAsciiCase(text));
  Require(read.has_value() == swapped.has_value(), "letter case changes whether an id reads");
  if (!read)
    return;
  Require(IsLowerHex(read->vid) && IsLowerHex(read->pid), "ids are not four lower-case digits");
  Require(read->vid == swapped->vid && read->pid == swapped->pid, "letter case changes the ids");
  Require(read->interfaceNode == swapped->interfaceNode, "letter case changes the interface part");
  // "USB\VID_xxxx&PID_xxxx" is 21 bytes; whatever follows starts with '&'.
  Require(text.size() == 21 || text[21] == '&', "text after the ids read without '&'");
  Require(ReadUsbHardwareId(text.substr(0, 21)).has_value(), "the ids alone do not read");
}

void CheckCompatibleId(std::string_view text) {
  const bool video = IsVideoClassCompatibleId(text);
  Require(video == IsVideoClassCompatibleId(SwapAsciiCase(text)), "letter case changes the class");
  if (video)
    Require(text.size() == 12 || text[12] == '&', "text after the class read without '&'");
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  devicesieve::CheckHardwareId(text);
  devicesieve::CheckCompatibleId(text);
  return 0;
}
