#include "file/replace_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file/device_list_file.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

class ReplaceFileWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("devicesieve-replace-" + std::to_string(::GetCurrentProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }

  fs::path Write(std::wstring_view name, std::string_view text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the folder: a temporary file left behind shows up here.
  std::set<std::wstring> Names() const {
    std::set<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().wstring());
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(ReplaceFileWin32Test, ReplacesOrCreatesTheFileAndLeavesNothingElse) {
  const fs::path existing = Write(L"list.dsv", "old contents that are longer");
  EXPECT_EQ(ReplaceFileContents(existing, BytesOf("new")), ReplaceOutcome::Replaced);
  EXPECT_EQ(Read(existing), "new");

  const fs::path created = dir_ / L"created.dsv";
  EXPECT_EQ(ReplaceFileContents(created, BytesOf("fresh")), ReplaceOutcome::Replaced);
  EXPECT_EQ(Read(created), "fresh");

  EXPECT_EQ(ReplaceFileContents(created, {}), ReplaceOutcome::Replaced);
  EXPECT_EQ(Read(created), "");
  EXPECT_EQ(Names(), (std::set<std::wstring>{L"created.dsv", L"list.dsv"}));
}

TEST_F(ReplaceFileWin32Test, ExistingFileKeepsItsAttributes) {
  const fs::path path = Write(L"hidden.dsv", "old");
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(ReplaceFileContents(path, BytesOf("new")), ReplaceOutcome::Replaced);
  EXPECT_EQ(Read(path), "new");
  EXPECT_NE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(ReplaceFileWin32Test, TargetThatCannotBeReplacedIsCreateFailedAndUntouched) {
  const fs::path readOnly = Write(L"read-only.dsv", "kept");
  ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const struct {
    const char* name;
    fs::path target;
  } kCases[] = {
      {"read-only attribute", readOnly},
      {"missing folder", dir_ / L"no-such-folder" / L"list.dsv"},
      {"a folder", dir_},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReplaceFileContents(c.target, BytesOf("new")), ReplaceOutcome::CreateFailed)
        << c.name;
  }
  EXPECT_EQ(Read(readOnly), "kept");
  EXPECT_EQ(Names(), std::set<std::wstring>{L"read-only.dsv"});
}

// Another program holds the file open and does not let it be deleted, so the
// new file cannot take its place: the save fails late, after the temporary file
// has been written, and must still leave the old file and nothing else.
TEST_F(ReplaceFileWin32Test, FailedMoveKeepsTheFileAndRemovesTheTemporary) {
  const fs::path path = Write(L"held.dsv", "kept");
  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReplaceFileContents(path, BytesOf("new")), ReplaceOutcome::WriteFailed);
  ::CloseHandle(held);
  EXPECT_EQ(Read(path), "kept");
  EXPECT_EQ(Names(), std::set<std::wstring>{L"held.dsv"});
}

struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD links = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the system says makes the file itself; under Wine the index is the inode.
FileIdentity IdentityOf(const fs::path& path) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known =
      file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &information);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
  }
  if (!known) {
    return {};
  }
  return {information.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
          information.nNumberOfLinks};
}

// A second name for the file sends the save in place: both names then hold the
// new contents, and the file stays the same file. Another program that holds it
// open for writing makes the save fail and leaves the previous contents and
// nothing else.
TEST_F(ReplaceFileWin32Test, HardLinkedFileIsWrittenInPlaceOrLeftAsItWas) {
  enum class Other { None, HoldsForWriting };
  const struct {
    const char* name;
    Other other;
    ReplaceOutcome expected;
  } kCases[] = {
      {"alone", Other::None, ReplaceOutcome::Replaced},
      {"held for writing", Other::HoldsForWriting, ReplaceOutcome::CreateFailed},
  };
  const std::string previous = "previous contents";
  const std::string contents = "new and longer contents";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Write(L"list.dsv", previous);
    const fs::path other = dir_ / L"other name.dsv";
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), path.c_str(), nullptr));
    const FileIdentity before = IdentityOf(path);
    ASSERT_EQ(before.links, 2u);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.other == Other::HoldsForWriting) {
      held = ::CreateFileW(other.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }

    fs::path keptCopy;
    EXPECT_EQ(ReplaceFileContents(path, BytesOf(contents), &keptCopy), c.expected);
    if (held != INVALID_HANDLE_VALUE) {
      ::CloseHandle(held);
    }

    const std::string expected = c.expected == ReplaceOutcome::Replaced ? contents : previous;
    EXPECT_EQ(Read(path), expected);
    EXPECT_EQ(Read(other), expected);
    EXPECT_EQ(IdentityOf(path), before);
    EXPECT_TRUE(keptCopy.empty()) << keptCopy;
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"list.dsv", L"other name.dsv"}));
    fs::remove(path);
    fs::remove(other);
  }
}

// Hangul and the emoji have no code page 936 form, so the name survives only if
// it never passes through the program's code page.
TEST_F(ReplaceFileWin32Test, FileNameOutsideCodePage936IsSavedAndLoaded) {
  const std::wstring name = L"\u03A9mega-\u65E5\u672C-\uD55C\uAD6D-\U0001F600.dsv";
  const fs::path path = dir_ / name;
  const FileKey key = *ParseFileKey("00112233a4b5c6d7");
  const std::vector<std::string> records = {"ab12_CD34_0640_0480_01_00_02_00"};
  ASSERT_EQ(SaveDeviceListFile(path, records, key), SaveOutcome::Saved);
  EXPECT_EQ(Names(), std::set<std::wstring>{name});
  const LoadResult loaded = LoadDeviceListFile(path, key);
  EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
  EXPECT_EQ(loaded.records, records);
}

}  // namespace
}  // namespace devicesieve
