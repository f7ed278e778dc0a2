#include "file/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/in_place_save.h"

namespace devicesieve {
namespace {

constexpr int kMaxCreateAttempts = 100;
constexpr std::size_t kSuffixLength = 8;
// The longest file name, in UTF-16 units, that Windows file systems take.
constexpr std::size_t kMaxNameLength = 255;
// WriteFile and ReadFile take a 32-bit count; they are given pieces well below it.
constexpr std::size_t kMaxPiece = 1u << 30;
constexpr std::wstring_view kPreviousMark = L".previous";
constexpr std::wstring_view kAsideMark = L".replaced";

// The attributes that a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;

// Owns an open handle and closes it at the end of its life.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (IsOpen()) {
      ::CloseHandle(handle_);
    }
  }

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The handle is given up whatever CloseHandle reports.
  bool Close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

struct Target {
  enum class State { Missing, Writable, Refused };
  State state = State::Refused;
  // The file itself, at the end of any links to it; the path given when missing.
  std::filesystem::path path;
  // The attributes that a new file is made with.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  DWORD links = 1;
};

// The path of the file that an open handle leads to, after every link: under
// Wine a "\\?\Z:\…" path. Nothing when the system cannot tell.
std::optional<std::filesystem::path> FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return std::nullopt;
    }
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(length);
  }
}

// The target must be a writable disk file or not exist yet. Opening it for
// writing, without truncating it, asks the system itself, which knows about
// security settings and files that others hold open; the read-only attribute is
// checked first because an administrator's open would ignore it. The open
// follows links, and the save then goes to the file they end at, so that the
// links stay links.
Target CheckTarget(const std::filesystem::path& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Target{Target::State::Missing, target}
                                                    : Target{};
  }
  const Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.IsOpen() || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.Get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return {};
  }
  // Some volumes have no drive letter or folder to name them by; a link cannot
  // lead there, so the path given is the file's own.
  const std::filesystem::path path = FinalPath(file.Get()).value_or(target);
  const DWORD kept = information.dwFileAttributes & kKeptAttributes;
  return {Target::State::Writable, path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL,
          information.nNumberOfLinks};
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

// A name beside the target, ".NAME" + mark + ".XXXXXXXX", so that the final move
// stays within one volume. A very long target name is shortened so that the
// whole name still fits.
std::filesystem::path PathBeside(const std::filesystem::path& target, std::wstring_view mark) {
  std::wstring name = target.filename().wstring();
  name.resize(std::min(name.size(), kMaxNameLength - 2 - mark.size() - kSuffixLength));
  return target.parent_path() / (L"." + name + std::wstring(mark) + L"." + RandomSuffix());
}

// A file made for the save beside the target: the new contents on their way to
// the target's name, or the copy of the previous contents. Unless it has taken
// the target's place or is kept, the destructor closes and removes it.
class FileBeside {
 public:
  FileBeside(std::filesystem::path path, HANDLE handle) : path_(std::move(path)), file_(handle) {}
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  ~FileBeside() {
    file_.Close();
    if (!gone_) {
      ::DeleteFileW(path_.c_str());
    }
  }

  HANDLE Get() const { return file_.Get(); }
  bool Close() { return file_.Close(); }

  // ReplaceFileW gives the new file the replaced one's security settings,
  // attributes, creation time and named streams, which a move would not. Under
  // Wine it keeps only the new file's own attributes, so the file is created
  // with the target's; and without a backup name of ours it moves the target
  // aside under a name of its own making, which it leaves behind when the
  // replacement fails. So it is given a name beside the target, which goes
  // once the call is over; should the target be left under that name, it is
  // moved back.
  bool ReplaceTarget(const std::filesystem::path& target) {
    const std::filesystem::path aside = PathBeside(target, kAsideMark);
    gone_ = ::ReplaceFileW(target.c_str(), path_.c_str(), aside.c_str(), 0, nullptr, nullptr) != 0;
    if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    ::DeleteFileW(aside.c_str());
    return gone_;
  }

  // A new file has nothing to replace but maybe a link that leads nowhere; the
  // move returns once it is on disk.
  bool MoveTo(const std::filesystem::path& target) {
    gone_ = ::MoveFileExW(path_.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return gone_;
  }

  std::filesystem::path Keep() {
    gone_ = true;
    return path_;
  }

 private:
  std::filesystem::path path_;
  Handle file_;
  bool gone_ = false;
};

// Errors that say the folder takes no new files from this user, as opposed to
// a failure that would stop any save.
bool MeansFolderNotWritable(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// A new file beside the target, created exclusively, and given to file. False
// with the last error set when none could be made.
bool CreateBeside(const std::filesystem::path& target, std::wstring_view mark, DWORD attributes,
                  std::optional<FileBeside>& file) {
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::filesystem::path path = PathBeside(target, mark);
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file.emplace(std::move(path), handle);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return false;
}

// A write that reports no progress counts as a failure, so a misbehaving file
// system cannot keep this loop spinning.
bool WriteAll(HANDLE file, std::span<const unsigned char> contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const auto piece = static_cast<DWORD>(std::min(contents.size() - written, kMaxPiece));
    DWORD done = 0;
    if (!::WriteFile(file, contents.data() + written, piece, &done, nullptr) || done == 0 ||
        done > piece) {
      return false;
    }
    written += done;
  }
  return true;
}

// The contents piece by piece, each piece written whole before the next is made.
bool WriteAll(HANDLE file, const SaveContents& contents) {
  return contents.ForEachPiece(
      [&](std::span<const unsigned char> piece) { return WriteAll(file, piece); });
}

bool WriteAndFlush(FileBeside& file, const SaveContents& contents) {
  return WriteAll(file.Get(), contents) && ::FlushFileBuffers(file.Get()) && file.Close();
}

bool SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

// The file itself, open for reading and writing, with the copy of its previous
// contents beside it.
class Win32InPlaceFile final : public InPlaceFile {
 public:
  Win32InPlaceFile(std::filesystem::path path, HANDLE handle)
      : path_(std::move(path)), file_(handle) {}

  bool IsOpen() const { return file_.IsOpen(); }

  std::optional<std::vector<unsigned char>> ReadContents() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.Get(), &size) || size.QuadPart < 0) {
      return std::nullopt;
    }
    // One byte more than the size, so that a file grown meanwhile is read whole.
    std::vector<unsigned char> contents(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t done = 0;
    for (;;) {
      if (done == contents.size()) {
        contents.resize(contents.size() * 2);
      }
      const auto piece = static_cast<DWORD>(std::min(contents.size() - done, kMaxPiece));
      DWORD got = 0;
      if (!::ReadFile(file_.Get(), contents.data() + done, piece, &got, nullptr)) {
        return std::nullopt;
      }
      if (got == 0) {
        contents.resize(done);
        return contents;
      }
      done += got;
    }
  }

  CopyOutcome MakePreviousCopy(std::span<const unsigned char> previous) override {
    if (!CreateBeside(path_, kPreviousMark, FILE_ATTRIBUTE_NORMAL, copy_)) {
      return MeansFolderNotWritable(::GetLastError()) ? CopyOutcome::FolderNotWritable
                                                      : CopyOutcome::Failed;
    }
    if (WriteAndFlush(*copy_, SaveContents(previous))) {
      return CopyOutcome::Made;
    }
    copy_.reset();
    return CopyOutcome::Failed;
  }

  bool WriteOver(const SaveContents& contents) override {
    return SeekTo(file_.Get(), 0) && WriteAll(file_.Get(), contents) &&
           SeekTo(file_.Get(), contents.Size()) && ::SetEndOfFile(file_.Get()) &&
           ::FlushFileBuffers(file_.Get());
  }

  void RemovePreviousCopy() override { copy_.reset(); }

  std::filesystem::path KeepPreviousCopy() override { return copy_->Keep(); }

 private:
  std::filesystem::path path_;
  Handle file_;
  std::optional<FileBeside> copy_;
};

// Writes the file's own storage, so that every link to it, its security
// settings and its attributes stay as they are. Others may go on reading it
// meanwhile, but one that holds it open for writing makes the save CreateFailed.
ReplaceOutcome ReplaceInPlace(const std::filesystem::path& target, const SaveContents& contents,
                              std::filesystem::path* keptCopy) {
  Win32InPlaceFile file(
      target, ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    return ReplaceOutcome::CreateFailed;
  }
  return WriteInPlace(file, contents, keptCopy);
}

}  // namespace

// Windows has no signals that a save must hold back or ignore.
void PrepareProcessForSaves(SaveSignals) {}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   std::filesystem::path* keptCopy) {
  return ReplaceFileContents(target, SaveContents(contents), keptCopy);
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   const SaveContents& contents, std::filesystem::path* keptCopy) {
  if (target.filename().empty()) {
    return ReplaceOutcome::CreateFailed;
  }
  const Target checked = CheckTarget(target);
  switch (checked.state) {
    case Target::State::Refused:
      return ReplaceOutcome::CreateFailed;
    case Target::State::Missing:
      break;
    case Target::State::Writable:
      // Replacing would part the file from its other names.
      if (checked.links > 1) {
        return ReplaceInPlace(checked.path, contents, keptCopy);
      }
      break;
  }

  std::optional<FileBeside> file;
  if (!CreateBeside(checked.path, L"", checked.attributes, file)) {
    if (checked.state == Target::State::Writable && MeansFolderNotWritable(::GetLastError())) {
      return ReplaceInPlace(checked.path, contents, keptCopy);
    }
    return ReplaceOutcome::CreateFailed;
  }
  if (!WriteAndFlush(*file, contents)) {
    return ReplaceOutcome::WriteFailed;
  }
  const bool done = checked.state == Target::State::Missing ? file->MoveTo(checked.path)
                                                            : file->ReplaceTarget(checked.path);
  return done ? ReplaceOutcome::Replaced : ReplaceOutcome::WriteFailed;
}

}  // namespace devicesieve
