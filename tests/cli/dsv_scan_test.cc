// dsv scan on made-up USB devices: the real program run under umockdev-run,
// which gives it a /sys holding only the devices a test describes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/cli/run_program.h"
#include "tests/devices/usb_description.h"
#include "tests/ui/scoped_environment.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// Scan writes a description of the made-up devices and a small names database into the test's
// directory, then runs dsv inside umockdev-run with the test's arguments. Tests compare the
// printed lines, which hold the ids, vendor, product and port separated by tabs, and for --add
// also the records in the list file. Lists are saved and loaded through the library under kKey,
// parsed from the same text that the child gets unless a test passes another key.
constexpr const char* kKeyHex = "00112233a4b5c6d7";
const FileKey kKey = *ParseFileKey(kKeyHex);

// The values are the port, the two ids, the two reported strings and one class per interface,
// where 0e is video. Two video interfaces on one device must still give one line.
const MadeUpUsbDevice kDeskCam = {"1-1", "1d6c", "0a01", "Acme Optics", "Desk Cam", {"0e", "0e"}};
// Same ids and strings as kDeskCam on another port: two lines in a listing, but a single record
// when added to a file.
const MadeUpUsbDevice kDeskCamOnHub = {"1-2.3",       "1d6c",     "0a01",
                                       "Acme Optics", "Desk Cam", {"0e", "0e"}};
// Reports no strings; the test's database knows it.
const MadeUpUsbDevice kSilentCam = {"2-1", "5a5a", "00c1", std::nullopt, std::nullopt, {"0e"}};
// Reports no strings; the database knows its vendor alone.
const MadeUpUsbDevice kUnknownCam = {"2-2", "5a5a", "0002", std::nullopt, std::nullopt, {"0e"}};
// Audio first, video third: a headset camera.
const MadeUpUsbDevice kHeadset = {
    "1-4", "0B0E", "AB12", "Sound & Vision", "Head <Cam>", {"01", "01", "0e", "03"}};
// Its only interface is of the storage class, so it must not be listed.
const MadeUpUsbDevice kStick = {"1-3", "2c2c", "1000", "Stick Co", "Memory Stick", {"08"}};
const MadeUpUsbDevice kChineseCam = {
    "3-1", "3c3c", "0001", "\xE5\xB7\xA5\xE5\x8E\x82", "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4",
    {"0e"}};

// The database has "Database Name" for vendor 1d6c, so this line also shows that a reported string
// comes before the database's.
const std::string kDeskCamLine = "1d6c 0a01\tAcme Optics\tDesk Cam\t1-1";
const std::string kDeskCamOnHubLine = "1d6c 0a01\tAcme Optics\tDesk Cam\t1-2.3";
const std::string kSilentCamLine = "5a5a 00c1\tQuiet Vendor\tQuiet Cam\t2-1";

// The names database of every run, so that no test depends on the system's.
constexpr char kDatabase[] = "5a5a  Quiet Vendor\n\t00c1  Quiet Cam\n1d6c  Database Name\n";

class DsvScanTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "devicesieve-scan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  // Runs dsv with the arguments under umockdev-run, with the devices given and
  // the test's names database.
  ProgramResult Scan(const std::vector<MadeUpUsbDevice>& devices,
                     const std::vector<std::string>& args,
                     const std::optional<std::string>& fileKey = kKeyHex) const {
    std::vector<std::string> umockdevArgs;
    // With no devices there is no description and no --device option, and the program runs with an
    // empty set.
    if (!devices.empty()) {
      const std::string description = Path("devices.umockdev");
      std::ofstream(description) << UmockdevDescription(devices);
      umockdevArgs = {"--device", description};
    }
    // The "--" ends umockdev-run's own options, so that --file and --add reach dsv.
    umockdevArgs.insert(umockdevArgs.end(), {"--", DSV_PROGRAM});
    umockdevArgs.insert(umockdevArgs.end(), args.begin(), args.end());
    // The umockdev library is preloaded ahead of the sanitizer runtime, which
    // the sanitizer would otherwise refuse.
    const std::string database = Path("usb.ids");
    std::ofstream(database) << kDatabase;
    // This variable and the one below are restored when they go out of scope, so both must live
    // until RunProgram has returned.
    const ScopedEnvironmentVariable names("DEVICESIEVE_USB_IDS", database);
    // Options already set are kept and the new one is added after a colon, the separator in this
    // variable.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironmentVariable asanOptions(
        "ASAN_OPTIONS", std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0");
    return RunProgram(UMOCKDEV_RUN, umockdevArgs, "", fileKey);
  }

  std::string WriteRecords(std::string_view name, const std::vector<std::string>& records) const {
    const std::string path = Path(name);
    EXPECT_EQ(SaveDeviceListFile(path, records, kKey), SaveOutcome::Saved);
    return path;
  }

  static std::vector<std::string> Records(const std::string& path) {
    LoadResult result = LoadDeviceListFile(path, kKey);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
    return {result.records.begin(), result.records.end()};
  }

  fs::path dir_;
};

// Ends each line with a line feed and gives an empty string for an empty list, so a scan that
// finds no camera must print nothing at all.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

TEST_F(DsvScanTest, ListsEachCameraOnce) {
  // The second case passes the hub camera first and expects it last, so the order of the output
  // does not follow the order of the devices. Where only the vendor is known, the empty product
  // keeps its place between two tabs.
  const struct {
    const char* name;
    std::vector<MadeUpUsbDevice> devices;
    std::vector<std::string> lines;
  } kCases[] = {
      {"one camera with two video interfaces", {kDeskCam}, {kDeskCamLine}},
      {"two identical cameras, told apart by port",
       {kDeskCamOnHub, kDeskCam},
       {kDeskCamLine, kDeskCamOnHubLine}},
      {"no strings: the database's names", {kSilentCam}, {kSilentCamLine}},
      {"no strings: the database knows the vendor alone",
       {kUnknownCam},
       {"5a5a 0002\tQuiet Vendor\t\t2-2"}},
      {"video interface after others, upper-case ids lowered",
       {kHeadset},
       {"0b0e ab12\tSound & Vision\tHead <Cam>\t1-4"}},
      {"a storage device is not a camera", {kStick}, {}},
      {"storage beside a camera", {kStick, kDeskCam}, {kDeskCamLine}},
      {"UTF-8 strings as reported",
       {kChineseCam},
       {"3c3c 0001\t\xE5\xB7\xA5\xE5\x8E\x82\t\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4\t3-1"}},
      {"no devices at all", {}, {}},
  };
  for (const auto& c : kCases) {
    const ProgramResult result = Scan(c.devices, {"scan"});
    EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, Lines(c.lines)) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }
}

TEST_F(DsvScanTest, ListsWithoutAFileKey) {
  // The key setting is present but malformed; a plain scan opens no list file and must not fail
  // over it.
  const ProgramResult result = Scan({kDeskCam}, {"scan"}, "not a key");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, Lines({kDeskCamLine}));
}

TEST_F(DsvScanTest, MarksCamerasPresentInAFile) {
  // Identity keys compare ASCII letters in either case.
  const std::string file = WriteRecords("list.dsv", {"1D6C_0A01_0640_0480_00_00_00_00"});
  const ProgramResult result = Scan({kDeskCam, kSilentCam}, {"scan", "--file", file});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The status is a fifth column. Only the ids decide it: the record's 640 by 480 plays no part.
  EXPECT_EQ(result.out, Lines({kDeskCamLine + "\tpresent", kSilentCamLine + "\tabsent"}));
}

TEST_F(DsvScanTest, AddsMissingCamerasOnce) {
  // Upper-case ids and settings of its own: the camera must count as present, and its record must
  // stay exactly as it is.
  const std::string kept = "5A5A_00C1_1280_0720_01_00_00_00";
  const std::string file = WriteRecords("list.dsv", {kept});
  const std::vector<MadeUpUsbDevice> devices = {kDeskCam, kDeskCamOnHub, kSilentCam, kHeadset};

  const ProgramResult added = Scan(devices, {"scan", "--add", file});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  // Sorted by ids, then by port: the headset was passed last but is listed first.
  EXPECT_EQ(added.out, Lines({"0b0e ab12\tSound & Vision\tHead <Cam>\t1-4", kDeskCamLine,
                              kDeskCamOnHubLine, kSilentCamLine}));
  // Four devices lead to two new records, because the desk cameras share one and the silent camera
  // is already there. New records follow the old one, with lower-case ids and zeros for the
  // settings.
  EXPECT_EQ(Records(file), (std::vector<std::string>{kept, "0b0e_ab12_0000_0000_00_00_00_00",
                                                     "1d6c_0a01_0000_0000_00_00_00_00"}));

  // With nothing missing the file is left as it is, not saved again.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const ProgramResult again = Scan(devices, {"scan", "--add", file});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, added.out);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A save that puts a new file in place changes the inode number, and one that writes into the
  // old file changes its time, so both are compared.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(DsvScanTest, RefusesFilesItCannotUse) {
  const std::string existing = WriteRecords("list.dsv", {});
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> fileKey;
  } kCases[] = {
      {"--file on a missing file", {"scan", "--file", Path("missing.dsv")}, kKeyHex},
      {"--add on a missing file", {"scan", "--add", Path("missing.dsv")}, kKeyHex},
      {"--add with a broken key setting", {"scan", "--add", existing}, "not a key"},
  };
  for (const auto& c : kCases) {
    const ProgramResult result = Scan({kDeskCam}, c.args, c.fileKey);
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_NE(result.err, "") << c.name;
    // Checked in all the cases: a refused command must neither create the missing file nor touch
    // the existing list.
    EXPECT_FALSE(fs::exists(Path("missing.dsv"))) << c.name;
    EXPECT_EQ(Records(existing), std::vector<std::string>{}) << c.name;
  }
}

// A read-only file system: a tmpfs mounted read-only after the file is written
// (the superuser writes through any permission), a folder without write
// permission for anyone else.
TEST_F(DsvScanTest, RefusesAddWhereTheFileCannotBeSaved) {
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  const bool root = ::geteuid() == 0;
  if (root) {
    // Mounted before the list is written, as a mount hides what the folder held before.
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0);
  }
  const std::string file = WriteRecords("locked/list.dsv", {});
  if (root) {
    // Remounted read-only only now, since WriteRecords needs to write first.
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    // The owner can still enter the folder and read the list, but cannot create, rename or remove
    // files in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const ProgramResult result = Scan({kDeskCam}, {"scan", "--add", file});
  // Read before the clean-up, because the list disappears with the tmpfs when it is unmounted.
  EXPECT_EQ(Records(file), std::vector<std::string>{});
  // Undone before TearDown, which could not delete a mount point or empty a folder without write
  // permission. The checks since the folder was locked are not fatal, so a failed one does not
  // skip this.
  if (root) {
    ::umount2(folder.c_str(), MNT_DETACH);
  } else {
    fs::permissions(folder, fs::perms::owner_all);
  }
  EXPECT_EQ(result.exitCode, 1);
  // The cameras found are still listed when the save fails; only the status and the message report
  // the failure.
  EXPECT_EQ(result.out, Lines({kDeskCamLine}));
  EXPECT_NE(result.err, "");
}

}  // namespace
}  // namespace devicesieve
