// deviceSieve.exe as a process: one instance per session, and the resources it
// carries (version, About text, icon sizes, manifest).
#include "ui/win32/win32_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/program_text.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// The program lies next to the test program.
fs::path ProgramPath() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Dropping the test program's own file name leaves its folder, so the result doesn't depend on
  // the current directory.
  return fs::path(self).parent_path() / L"deviceSieve.exe";
}

// Owns one started program, its process and thread handles included. The destructor ends a process
// that still runs, so a test that stops at a failed ASSERT leaves no instance behind to make the
// next start end at once.
class Process {
 public:
  explicit Process(const fs::path& program) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // The quotes keep a path with spaces together as one argument. CreateProcessW may write into
    // the command line, hence a string of its own passed through data().
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    started_ = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &info_) != 0;
  }
  ~Process() {
    if (!started_)
      return;
    // A wait of zero milliseconds only asks whether the process still runs; one that has already
    // ended keeps its own exit code.
    if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
      ::TerminateProcess(info_.hProcess, 1);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  // A copy would close the same two handles a second time.
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return started_; }
  // The exit code once the process has ended within the time, nothing otherwise.
  std::optional<DWORD> WaitForExit(DWORD milliseconds) const {
    // With zero milliseconds this reports the state at the moment of the call. The exit code is
    // read only after the wait succeeds, so the placeholder code of a running process is never
    // returned as a result.
    if (::WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // The process's visible top-level window, waited for up to ten seconds.
  HWND WaitForWindow() const {
    // 200 attempts with a pause of 50 ms each make up the ten seconds. Every attempt starts a
    // fresh search, as the window may not exist yet or may still be hidden.
    for (int attempt = 0; attempt < 200; ++attempt) {
      struct Search {
        DWORD process;
        HWND found;
      } search{info_.dwProcessId, nullptr};
      ::EnumWindows(
          [](HWND window, LPARAM parameter) -> BOOL {
            // The callback must convert to a plain function pointer and so can't capture; the
            // search travels through the LPARAM instead.
            auto& s = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s.process && ::IsWindowVisible(window)) {
              s.found = window;
              // Stops the enumeration at the first match. EnumWindows then returns zero as it
              // would on failure, so the outcome is read from the found field.
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr)
        return search.found;
      ::Sleep(50);
    }
    return nullptr;
  }

 private:
  // Holds open handles only while started_ is true.
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

TEST(ProgramWin32Test, ASecondInstanceEndsAtOnceWhileTheFirstRuns) {
  const Process first(ProgramPath());
  ASSERT_TRUE(first.Started());
  const HWND main = first.WaitForWindow();
  ASSERT_NE(main, nullptr) << "the first instance shows its main window";
  char caption[64] = {};
  ::GetWindowTextA(main, caption, sizeof(caption));
  EXPECT_STREQ(caption, "deviceSieve");

  const Process second(ProgramPath());
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitForExit(10000), std::optional<DWORD>(0));
  // The zero wait checks that the first instance survived the second one's start.
  EXPECT_EQ(first.WaitForExit(0), std::nullopt) << "the first instance runs on";

  ::PostMessageA(main, WM_CLOSE, 0, 0);
  // The first instance must be gone before the next start, or that one could still meet it and end
  // as the second did.
  EXPECT_EQ(first.WaitForExit(10000), std::optional<DWORD>(0));
  const Process afterwards(ProgramPath());
  ASSERT_TRUE(afterwards.Started());
  EXPECT_NE(afterwards.WaitForWindow(), nullptr) << "the lock ends with the first instance";
}

std::string VersionValue(const std::vector<char>& block, const char* name) {
  const std::string query = std::string("\\StringFileInfo\\080404b0\\") + name;
  char* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
    return {};
  return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramWin32Test, CarriesItsVersionAboutTextIconsAndManifest) {
  const fs::path program = ProgramPath();
  const std::string narrowPath = program.string();
  const DWORD size = ::GetFileVersionInfoSizeA(narrowPath.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  // VerQueryValueA returns pointers into this block, so it must outlive fixed and translation, and
  // neither is freed.
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(narrowPath.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
  // Each half packs two 16-bit numbers, the higher first: 0x00010000 is 1.0 and 0x00000001 is 0.1,
  // together 1.0.0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  const struct {
    const char* name;
    const char* value;
  } kValues[] = {
      {"FileDescription", "deviceSieve"},      {"InternalName", "deviceSieve.exe"},
      {"OriginalFilename", "deviceSieve.exe"}, {"FileVersion", "1.0.0.1"},
      {"ProductVersion", "1.0.0.1"},
  };
  for (const auto& value : kValues)
    EXPECT_EQ(VersionValue(block, value.name), value.value) << value.name;
  DWORD* translation = nullptr;
  UINT translationLength = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &translationLength));
  // The language sits in the low word and the code page in the high word, the reverse of their
  // order in the string table's name.
  EXPECT_EQ(*translation, 0x04B00804u) << "Chinese (PRC), UTF-16";

  // Mapped as data, the program's resources can be read without running its code.
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  char about[64] = {};
  ::LoadStringA(module, kAboutItemStringId, about, sizeof(about));
  EXPECT_EQ(std::string(about), ProgramText(u8"关于 deviceSieve(&A)..."));
  // LoadImageA may scale another image to the size asked for; the group directory read further
  // down shows which sizes are really stored. GetIconInfo makes two new bitmaps, which are deleted
  // here along with the icon.
  for (const int pixels : {16, 24, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        ::LoadImageA(module, MAKEINTRESOURCEA(kProgramIconId), IMAGE_ICON, pixels, pixels, 0));
    ASSERT_NE(icon, nullptr) << pixels;
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    ::GetObjectA(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, pixels);
    EXPECT_EQ(colour.bmBitsPixel, 32) << pixels;
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
  }
  // The group lists each size below 256 pixels at 32, 8 and 4 bits a pixel, and
  // 256 pixels at 32.
  HRSRC group = ::FindResourceA(module, MAKEINTRESOURCEA(kProgramIconId), MAKEINTRESOURCEA(14));
  ASSERT_NE(group, nullptr);
  const auto* directory =
      static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, group)));
  // The count is a little-endian word after two other words of the six-byte header.
  const int entries = directory[4] | directory[5] << 8;
  std::vector<std::pair<int, int>> images;
  for (int i = 0; i < entries; ++i) {
    // Entries are 14 bytes each, so the second one starts at byte 20.
    const std::uint8_t* entry = directory + 6 + 14 * i;
    // Width is a single byte, in which 256 doesn't fit and is stored as 0. Bytes 6 and 7 hold the
    // bits per pixel.
    images.emplace_back(entry[0] == 0 ? 256 : entry[0], entry[6] | entry[7] << 8);
  }
  // Sorted by width and then depth, the comparison doesn't depend on the order in the resource.
  std::sort(images.begin(), images.end());
  const std::vector<std::pair<int, int>> expected = {
      {16, 4}, {16, 8},  {16, 32}, {24, 4}, {24, 8},  {24, 32}, {32, 4},
      {32, 8}, {32, 32}, {48, 4},  {48, 8}, {48, 32}, {256, 32}};
  EXPECT_EQ(images, expected);
  HRSRC manifestResource = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(manifestResource, nullptr);
  const auto* manifestBytes =
      static_cast<const char*>(::LockResource(::LoadResource(module, manifestResource)));
  // The resource has no closing null to rely on, so its length comes from SizeofResource.
  const std::string manifest(manifestBytes, ::SizeofResource(module, manifestResource));
  EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos) << "the classic controls are used";
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace devicesieve
