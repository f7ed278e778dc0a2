/*
 * Supplies the setting from the environment and the program's path from procfs, each as an empty
 * path on failure.
 */
#include <cstdlib>
#include <system_error>

#include "names/usb_ids_file.h"

namespace devicesieve {

std::filesystem::path UsbIdsSetting() {
  const char* value = std::getenv(kUsbIdsVariable);
  // Building a path from a null pointer is undefined.
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path RunningProgramFile() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program;
}

}  // namespace devicesieve
