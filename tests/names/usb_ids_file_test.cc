/*
 * Checks the two steps that bring USB names in from disk: UsbIdsSources lists the candidate files
 * in order, and LoadUsbIdDatabase takes the first that can be read. Where the tests write their
 * own files, the names found for 0403:6001 tell which file was taken. The environment variable and
 * the database behind LookUpUsbNames belong to the whole process, so the variable has to be set
 * before the first lookup.
 */
#include "names/usb_ids_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../temporary_directory.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

const std::string kGoodDatabase = "0403  Good vendor\n\t6001  Good product\n";
const UsbNames kGoodNames{"Good vendor", "Good product"};

TEST(UsbIdsSources, SettingFirstThenSystemThenInstalledCopy) {
  const fs::path program = fs::path("opt") / "devicesieve" / "bin" / "devicesieve";
#ifdef _WIN32
  const fs::path installed = fs::path("opt") / "devicesieve" / "bin" / "usb.ids";
#else
  // Paths compare element by element, not by the place they lead to, so the ".." has to stay in
  // the result; a normalised path would not be equal.
  const fs::path installed =
      fs::path("opt") / "devicesieve" / "bin" / ".." / "share" / "devicesieve" / "usb.ids";
#endif
  const fs::path system1 = "/usr/share/misc/usb.ids";
  const fs::path system2 = "/usr/share/hwdata/usb.ids";
  const struct {
    const char* name;
    fs::path setting;
    fs::path program;
    std::vector<fs::path> sources;
  } kCases[] = {
      {"setting and program", "my.ids", program, {"my.ids", system1, system2, installed}},
      {"empty setting", "", program, {system1, system2, installed}},
      {"program unknown", "my.ids", "", {"my.ids", system1, system2}},
  };
  for (const auto& c : kCases) {
    // An empty path drops its own entry and leaves the order of the rest: without a setting the
    // list starts at system1, without a program it ends at system2.
    EXPECT_EQ(UsbIdsSources(c.setting, c.program), c.sources) << c.name;
  }
}

// Each source that cannot be read is passed over for the good file behind it.
TEST(LoadUsbIdDatabase, FirstReadableSourceWins) {
  const TemporaryDirectory dir("devicesieve-names");
  const fs::path good = dir.Write("good.ids", kGoodDatabase);
  // Has the same vendor id under another name and no products, so taking the wrong file shows in
  // the result.
  const fs::path other = dir.Write("other.ids", "0403  Other vendor\n");
  // An empty file counts as read and ends the search, so the good file behind it is not used.
  const fs::path empty = dir.Write("empty.ids", "");
  const fs::path folder = dir.Path() / "folder.ids";
  fs::create_directory(folder);
  const fs::path tooLarge = dir.Write("large.ids", kGoodDatabase);
  // Growing a file pads it with zero bytes, so the good lines still stand in front and size alone
  // decides: one byte over the limit is refused, the limit itself is accepted.
  fs::resize_file(tooLarge, kMaxUsbIdsSize + 1);
  const fs::path largest = dir.Write("largest.ids", kGoodDatabase);
  fs::resize_file(largest, kMaxUsbIdsSize);

  const struct {
    const char* name;
    std::vector<fs::path> sources;
    UsbNames names;
  } kCases[] = {
      {"good file first", {good, other}, kGoodNames},
      {"missing file passed over", {dir.Path() / "missing.ids", good}, kGoodNames},
      {"folder passed over", {folder, good}, kGoodNames},
      {"file over 16 MiB passed over", {tooLarge, good}, kGoodNames},
      {"file of 16 MiB read", {largest, other}, kGoodNames},
      {"empty file is read and names nothing", {empty, good}, {}},
      {"no source", {}, {}},
      {"no source readable", {dir.Path() / "missing.ids", folder}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LoadUsbIdDatabase(c.sources).Find("0403", "6001"), c.names) << c.name;
  }
}

TEST(LoadUsbIdDatabase, InstalledCopyBesideTheProgram) {
  const TemporaryDirectory dir("devicesieve-names");
  const std::vector<fs::path> sources = UsbIdsSources("", dir.Path() / "bin" / "devicesieve");
#ifdef _WIN32
  dir.Write(fs::path("bin") / "usb.ids", kGoodDatabase);
#else
  // The installed path runs through bin/.., which resolves only when bin exists.
  fs::create_directories(dir.Path() / "bin");
  dir.Write(fs::path("share") / "devicesieve" / "usb.ids", kGoodDatabase);
#endif
  // Loads the last source alone, so that a database installed on the test machine cannot answer in
  // its place.
  EXPECT_EQ(LoadUsbIdDatabase({sources.back()}).Find("0403", "6001"), kGoodNames);
}

#ifndef _WIN32
TEST(LoadUsbIdDatabase, NamedPipeIsPassedOverWithoutWaiting) {
  const TemporaryDirectory dir("devicesieve-names");
  const fs::path pipe = dir.Path() / "pipe.ids";
  // A plain blocking open of a pipe for reading waits for a writer, and none comes here, so the
  // test would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path good = dir.Write("good.ids", kGoodDatabase);
  EXPECT_EQ(LoadUsbIdDatabase({pipe, good}).Find("0403", "6001"), kGoodNames);
}

TEST(LoadUsbIdDatabase, DeviceIsPassedOver) {
  // /dev/zero can be opened but never reaches an end of file, so reading until the end would not
  // finish.
  EXPECT_EQ(LoadUsbIdDatabase({"/dev/zero"}).VendorCount(), 0u);
}
#endif

// The program's database follows the setting, read once on first use: the only
// test here that asks for it.
TEST(InstalledUsbIds, ReadsTheSettingsFileOnFirstUse) {
  const TemporaryDirectory dir("devicesieve-names");
  const fs::path good = dir.Write("good.ids", kGoodDatabase);
  ASSERT_EQ(::setenv(kUsbIdsVariable, good.string().c_str(), 1), 0);
  EXPECT_EQ(LookUpUsbNames("0403", "6001"), kGoodNames);
  // With the file gone, the second lookup can match only from names kept in memory.
  fs::remove(good);
  EXPECT_EQ(LookUpUsbNames("0403", "6001"), kGoodNames) << "read again after the first use";
  ::unsetenv(kUsbIdsVariable);
}

TEST(SystemUsbIds, NamesTheLinuxFoundation) {
  const fs::path system = "/usr/share/misc/usb.ids";
  if (!fs::exists(system)) {
    GTEST_SKIP() << system << " is not installed";
  }
  const UsbIdDatabase database = LoadUsbIdDatabase({system});
  EXPECT_EQ(database.Find("1d6b", "0000").vendor, "Linux Foundation");
  EXPECT_EQ(database.Find("1D6B", "0002"), (UsbNames{"Linux Foundation", "2.0 root hub"}));
  // Lower bounds, not exact counts, because the installed list differs between systems and grows.
  EXPECT_GT(database.VendorCount(), 2000u);
  EXPECT_GT(database.ProductCount(), 10000u);
}

}  // namespace
}  // namespace devicesieve
