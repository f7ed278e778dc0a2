#include "cli/file_failures.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

std::string Reason(std::errc error) {
  return std::make_error_code(error).message();
}

// A system error as the C library words it, which on Windows is also English
// and ASCII, where the system's own wording follows the user's language.
std::string Message(const std::error_code& error) {
  return error.default_error_condition().message();
}

// Opening for reading, as the load does; the reason is the C library's.
std::string OpenForReadingReason(const fs::path& file) {
  errno = 0;
#ifdef _WIN32
  std::FILE* opened = ::_wfopen(file.c_str(), L"rb");
#else
  std::FILE* opened = std::fopen(file.c_str(), "rb");
#endif
  if (opened != nullptr) {
    std::fclose(opened);
    return "";
  }
  return errno == 0 ? "" : std::generic_category().message(errno);
}

}  // namespace

std::string LoadFailureReason(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) {
    return Message(error);
  }
  if (fs::is_directory(status)) {
    return Reason(std::errc::is_a_directory);
  }
  if (!fs::is_regular_file(status)) {
    return "not a regular file";
  }
  return OpenForReadingReason(file);
}

std::string SaveFailureReason(const fs::path& file, int errorNumber) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (error) {
    return Message(error);
  }
  if (!fs::is_directory(status)) {
    return Reason(std::errc::not_a_directory);
  }
  if (fs::is_directory(fs::status(file, error))) {
    return Reason(std::errc::is_a_directory);
  }
  return errorNumber == 0 ? "" : std::generic_category().message(errorNumber);
}

}  // namespace devicesieve
