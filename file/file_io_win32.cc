#include "file/file_io.h"

#include <windows.h>

#include <algorithm>

namespace devicesieve {
namespace {

// ReadFile takes a 32-bit count; reads are made in pieces well below it.
constexpr std::size_t kMaxReadPiece = 1u << 30;

HANDLE HandleOf(OpenFile::Native native) {
  return reinterpret_cast<HANDLE>(native);
}

}  // namespace

OpenFile::~OpenFile() {
  if (IsOpen()) {
    ::CloseHandle(HandleOf(native_));
  }
}

// Others may go on reading, writing, renaming or deleting the file while it is
// read, as they may on POSIX systems. A directory cannot be opened this way at
// all; a pipe or device opens but is not a disk file, and is refused.
RegularFile OpenRegularFile(const std::filesystem::path& path) {
  OpenFile file(reinterpret_cast<OpenFile::Native>(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.IsOpen() || ::GetFileType(HandleOf(file.Get())) != FILE_TYPE_DISK) {
    return {OpenFile(OpenFile::kNone), 0};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  LARGE_INTEGER size{};
  if (!::GetFileInformationByHandle(HandleOf(file.Get()), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !::GetFileSizeEx(HandleOf(file.Get()), &size) || size.QuadPart < 0) {
    return {OpenFile(OpenFile::kNone), 0};
  }
  return {std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

bool ReadWhole(const OpenFile& file, std::span<unsigned char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const auto piece = static_cast<DWORD>(std::min(buffer.size() - done, kMaxReadPiece));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(file.Get()), buffer.data() + done, piece, &got, nullptr) || got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace devicesieve
