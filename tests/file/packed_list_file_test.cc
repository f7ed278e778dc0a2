/*
 * Holds the packed load and save to the results of the plain ones. A load of an image straight
 * into packed form must give the same outcome, records and abnormal value as LoadDeviceListFile
 * followed by PackList. A save of packed records must give the same bytes as SaveDeviceListFile
 * given the texts. The images are put together and enciphered here, so they can hold slots that a
 * save would not write.
 */
#include "file/packed_list_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "tv/tv.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

const FileKey kKey = *ParseFileKey("00112233a4b5c6d7");

class PackedListFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The name holds only the process id, so the tests of one process use the same folder in turn
    // and each one starts by emptying it.
    dir_ = fs::temp_directory_path() / ("devicesieve-packed-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file holding the image, enciphered.
  fs::path WriteImage(std::string_view name, std::string image) {
    // The image comes by value and is enciphered in place, so the caller's text stays plain.
    FileKey::Bytes key = kKey.KeyBytes();
    tvEncrypt(reinterpret_cast<unsigned char*>(image.data()),
              static_cast<std::uint32_t>(image.size()), key.data());
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    return path;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// Records enough for the load's pieces of 8192 slots and the save's pieces to
// split, each with other bytes.
std::vector<std::string> ManyRecords(std::size_t count) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < count; ++i) {
    char text[64];
    // The remainders keep each number within its printed width, so a text is always 31 characters
    // long. Record 1, for example, is "0001_0007_0001_0003_01_07_11_13". The first field is in
    // lower-case hex and the second in upper case, so a load that loses the case of letters is
    // noticed.
    std::snprintf(text, sizeof text, "%04zx_%04zX_%04zu_%04zu_%02zu_%02zu_%02zu_%02zu", i % 0x10000,
                  i * 7 % 0x10000, i % 10000, i * 3 % 10000, i % 100, i * 7 % 100, i * 11 % 100,
                  i * 13 % 100);
    records.emplace_back(text, kRecordLength);
  }
  return records;
}

std::string CurrentImage(const std::vector<std::string>& slots) {
  std::string image = "NewTarvoDeviceSieve-";
  for (const std::string& slot : slots) {
    image += slot;
    // Fills the slot with zero bytes up to its full length. After the 20-byte signature, a 14-byte
    // text brings the image to 34 bytes, and 34 + 31 - 14 makes it 51, the end of the first slot.
    image.resize(image.size() + kRecordLength - slot.size(), '\0');
  }
  return image;
}

TEST_F(PackedListFileTest, LoadsWhatLoadingAndPackingGive) {
  // 9000 records leave 808 for the second piece of 8192 slots, and slot 8500 lies among them.
  const std::vector<std::string> many = ManyRecords(9000);
  // Works on a copy of the full list, so each case has exactly one unusual slot among normal ones.
  const auto with = [&](std::size_t at, std::string slot) {
    std::vector<std::string> slots = many;
    slots[at] = std::move(slot);
    return CurrentImage(slots);
  };
  const std::string legacySlot = "....abcd####1234";
  const struct {
    const char* name;
    std::string image;
  } kCases[] = {
      {"records over two pieces", CurrentImage(many)},
      {"no records", "NewTarvoDeviceSieve-"},
      {"a shorter text in the second piece", with(8500, "0001_0001_0000")},
      {"a zero byte in a pid", with(5, "0001_00\0a_0000_0000_00_00_00_00"s)},
      {"a zero byte ending the pid", with(6, "0001_000\0_0000_0000_00_00_00_00"s)},
      {"a letter among the digits", with(0, "0001_0001_000a_0000_00_00_00_00")},
      {"bytes after the last slot", CurrentImage(many) + "xyz"},
      {"legacy layout", "TarvoDeviceSieve" + legacySlot + legacySlot},
      {"no layout", std::string(31 * 3 + 20, 'x')},
      {"length of neither layout", "NewTarvoDeviceSieve-" + std::string(40, 'x')},
      {"shorter than the signature", std::string(16, 'x')},
  };
  for (const auto& c : kCases) {
    const fs::path path = WriteImage("list.dsv", c.image);
    const LoadResult loaded = LoadDeviceListFile(path, kKey);
    const PackedLoadResult packed = LoadPackedDeviceListFile(path, kKey);
    // The plain load decides which outcome is right, so failures must agree as well as successes.
    // The 113 bytes of "no layout", for instance, have a valid length but no signature, while the
    // 60 bytes of "length of neither layout" fail earlier.
    ASSERT_EQ(packed.outcome, loaded.outcome) << c.name;
    const PackedList expected = PackList(loaded.records);
    EXPECT_EQ(packed.list.abnormal, expected.abnormal) << c.name;
    EXPECT_TRUE(packed.list.records == expected.records) << c.name;
  }
  EXPECT_EQ(LoadPackedDeviceListFile(dir_ / "missing.dsv", kKey).outcome, LoadOutcome::OpenFailed);
}

TEST_F(PackedListFileTest, SavesTheFileThatTheTextsMake) {
  // No records gives a file of the signature alone, one record gives a single short piece, and
  // 9000 records make 279,020 bytes, which take several pieces.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{9000}}) {
    const std::vector<std::string> records = ManyRecords(count);
    DeviceLines lines;
    for (const std::string& record : records) {
      lines.Append(record);
    }
    const PackedList packed = PackList(lines);
    ASSERT_EQ(SavePackedDeviceListFile(dir_ / "packed.dsv", packed.records, kKey),
              SaveOutcome::Saved);
    ASSERT_EQ(SaveDeviceListFile(dir_ / "texts.dsv", records, kKey), SaveOutcome::Saved);
    // The cipher adds nothing that varies between saves, so the two enciphered files can be
    // compared directly.
    EXPECT_EQ(Read(dir_ / "packed.dsv"), Read(dir_ / "texts.dsv")) << count;
  }
}

}  // namespace
}  // namespace devicesieve
