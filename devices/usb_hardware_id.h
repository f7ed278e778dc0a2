// Reading the identifiers that Windows gives a USB device node: the hardware id
// ("USB\VID_046D&PID_0825&REV_0012", "...&MI_00" for one interface of a
// composite device) and the compatible ids ("USB\Class_0E&SubClass_01"). Pure
// text functions, so that they are tested and fuzzed on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devicesieve {

struct UsbHardwareId {
  std::string vid;  // four lower-case hexadecimal digits
  std::string pid;  // four lower-case hexadecimal digits
  // The node is one interface (an "&MI_xx" part) of a composite device.
  bool interfaceNode = false;
};

// Nothing for a text that does not begin "USB\VID_xxxx&PID_xxxx" (letters in
// either case) followed by its end or by '&'.
std::optional<UsbHardwareId> ReadUsbHardwareId(std::string_view text);

// Whether a compatible id names the video interface class: "USB\Class_0E"
// (either case), then its end or '&'.
bool IsVideoClassCompatibleId(std::string_view text);

}  // namespace devicesieve
