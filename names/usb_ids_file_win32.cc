#include <windows.h>

#include <cstdlib>
#include <string>

#include "names/usb_ids_file.h"

namespace devicesieve {

// The setting is read as UTF-16, so that any path the user can see is found.
std::filesystem::path UsbIdsSetting() {
  const wchar_t* value = ::_wgetenv(L"DEVICESIEVE_USB_IDS");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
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
