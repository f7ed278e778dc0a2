// The system's reason for a failed load or save, to print after the editor's
// message: the file layer gives an outcome only, so the reason is found by
// looking at the path once the operation has failed. Empty when none is found.
#pragma once

#include <filesystem>
#include <string>

namespace devicesieve {

// Why the path could not be opened or read: it is missing, a folder, not a
// regular file, or opening it fails with the system's reason.
std::string LoadFailureReason(const std::filesystem::path& file);

// Why the path could not be written: its folder is missing or not a folder, the
// path is a folder, or the error the failed save left (errorNumber, an errno
// value; 0 when unknown).
std::string SaveFailureReason(const std::filesystem::path& file, int errorNumber);

}  // namespace devicesieve
