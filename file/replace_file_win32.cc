#include "file/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace devicesieve {
namespace {

constexpr int kMaxCreateAttempts = 100;
constexpr std::size_t kSuffixLength = 8;
// The longest file name, in UTF-16 units, that Windows file systems take.
constexpr std::size_t kMaxNameLength = 255;
// WriteFile takes a 32-bit count; writes are made in pieces well below it.
constexpr std::size_t kMaxWritePiece = 1u << 30;

// The attributes that a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;

struct Target {
  enum class State { Missing, Writable, Refused };
  State state = State::Refused;
  // The attributes that the new file is made with.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

// The target must be a writable disk file or not exist yet. Opening it for
// writing, without truncating it, asks the system itself, which knows about
// security settings and files that others hold open; the read-only attribute is
// checked first because an administrator's open would ignore it.
Target CheckTarget(const std::filesystem::path& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Target{Target::State::Missing}
                                                    : Target{Target::State::Refused};
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return {Target::State::Refused};
  }
  const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {Target::State::Refused};
  }
  const bool isDiskFile = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  if (!isDiskFile) {
    return {Target::State::Refused};
  }
  const DWORD kept = attributes & kKeptAttributes;
  return {Target::State::Writable, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL};
}

// Random bits mixed with a counter. Such names are unlikely to collide, and a
// collision only costs another attempt, because the file is created exclusively.
std::wstring RandomSuffix() {
  static constexpr std::wstring_view kAlphabet =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static std::atomic<std::uint64_t> counter{0};
  std::random_device device;
  std::uint64_t bits = static_cast<std::uint64_t>(device()) << 32 | device();
  bits ^= counter.fetch_add(1) * 0x9e3779b97f4a7c15u;
  std::wstring suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix.push_back(kAlphabet[bits % kAlphabet.size()]);
    bits /= kAlphabet.size();
  }
  return suffix;
}

// A name beside the target, so that the final move stays within one volume. A
// very long target name is shortened so that the temporary name still fits.
std::filesystem::path TemporaryPath(const std::filesystem::path& target) {
  std::wstring name = target.filename().wstring();
  name.resize(std::min(name.size(), kMaxNameLength - 2 - kSuffixLength));
  return target.parent_path() / (L"." + name + L"." + RandomSuffix());
}

// Owns the temporary file until it has taken the target's place: whatever goes
// wrong before then, the destructor closes and removes it.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, HANDLE handle)
      : path_(std::move(path)), handle_(handle) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
    if (!moved_) {
      ::DeleteFileW(path_.c_str());
    }
  }

  HANDLE Handle() const { return handle_; }

  bool Close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

  // The move replaces the target in one step and returns only once it is on
  // disk. Unlike ReplaceFileW it behaves the same on every Windows version and
  // never leaves a file of its own behind when it fails.
  bool MoveTo(const std::filesystem::path& target) {
    moved_ = ::MoveFileExW(path_.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return moved_;
  }

 private:
  std::filesystem::path path_;
  HANDLE handle_;
  bool moved_ = false;
};

// A write that reports no progress counts as a failure, so a misbehaving file
// system cannot keep this loop spinning.
bool WriteAll(HANDLE file, std::span<const unsigned char> contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const auto piece = static_cast<DWORD>(std::min(contents.size() - written, kMaxWritePiece));
    DWORD done = 0;
    if (!::WriteFile(file, contents.data() + written, piece, &done, nullptr) || done == 0 ||
        done > piece) {
      return false;
    }
    written += done;
  }
  return true;
}

}  // namespace

// Windows has no signals that a save must hold back or ignore.
void PrepareProcessForSaves(SaveSignals) {}

// The previous contents are never copied aside here, so keptCopy is never set.
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   std::filesystem::path* /*keptCopy*/) {
  if (target.filename().empty()) {
    return ReplaceOutcome::CreateFailed;
  }
  const Target checked = CheckTarget(target);
  if (checked.state == Target::State::Refused) {
    return ReplaceOutcome::CreateFailed;
  }

  std::filesystem::path temporaryPath;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kMaxCreateAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporaryPath = TemporaryPath(target);
    handle = ::CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           checked.attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      return ReplaceOutcome::CreateFailed;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return ReplaceOutcome::CreateFailed;
  }

  TemporaryFile temporary(temporaryPath, handle);
  if (!WriteAll(temporary.Handle(), contents)) {
    return ReplaceOutcome::WriteFailed;
  }
  if (!::FlushFileBuffers(temporary.Handle())) {
    return ReplaceOutcome::WriteFailed;
  }
  if (!temporary.Close()) {
    return ReplaceOutcome::WriteFailed;
  }
  if (!temporary.MoveTo(target)) {
    return ReplaceOutcome::WriteFailed;
  }
  return ReplaceOutcome::Replaced;
}

}  // namespace devicesieve
