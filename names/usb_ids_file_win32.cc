#include <windows.h>

#include <string>

#include "names/usb_ids_file.h"

namespace devicesieve {

// The setting is read as UTF-16 from the process's environment, so that any
// path the user can see is found.
std::filesystem::path UsbIdsSetting() {
  const DWORD size = ::GetEnvironmentVariableW(L"DEVICESIEVE_USB_IDS", nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"DEVICESIEVE_USB_IDS", value.data(), size);
  if (length == 0 || length >= size) {
    return {};
  }
  value.resize(length);
  return value;
}

std::filesystem::path RunningProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // A path that filled the buffer may have been cut: try again with room to spare.
    path.resize(path.size() * 2);
  }
}

}  // namespace devicesieve
