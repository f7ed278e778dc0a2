// Loads every prefix of a valid file of each layout from disk, as a file cut short
// by a failed copy or a full disk would be, and checks each outcome against the
// length rule and the signatures.
#include "file/device_list_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tv/tv.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

const FileKey kKey = *ParseFileKey("5e0c9a17b3d2f846");

// Three records, the second with a zero byte inside it, which the reader stops at.
std::vector<unsigned char> CurrentFile() {
  const std::vector<std::string> records = {
      "ab12_cd34_1920_1080_01_02_03_04",
      "ef56\0gh78_0640_0480_00_00_00_00"s,
      "0001_0002",
  };
  return EncodeDeviceListFile(records, kKey);
}

// The legacy layout has no writer of its own, so the image is put together here:
// the signature, then three 16-byte slots with vid at offset 4 and pid at 12.
std::vector<unsigned char> LegacyFile() {
  std::string image(kLegacySignature);
  image += "....ab12####cd34";
  image += "....EF56####gh78";
  image += "....00"s + '\0' + "1####0" + '\0' + "02";
  std::vector<unsigned char> bytes(image.begin(), image.end());
  FileKey::Bytes key = kKey.KeyBytes();
  tvEncrypt(bytes.data(), static_cast<std::uint32_t>(bytes.size()), key.data());
  return bytes;
}

struct Layout {
  const char* name;
  std::vector<unsigned char> (*file)();
  std::size_t signatureSize;
  std::size_t slotSize;
  std::vector<std::string> records;
};

const Layout kLayouts[] = {
    {"current",
     CurrentFile,
     kCurrentSignature.size(),
     kCurrentSlotSize,
     {"ab12_cd34_1920_1080_01_02_03_04", "ef56", "0001_0002"}},
    {"legacy",
     LegacyFile,
     kLegacySignature.size(),
     kLegacySlotSize,
     {"ab12_cd34_0000_0000_00_00_00_00", "EF56_gh78_0000_0000_00_00_00_00", "00"}},
};

class LoadPrefixTest : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "load_prefix_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  LoadResult LoadPrefix(const std::vector<unsigned char>& file, std::size_t length) {
    const fs::path path = dir_ / "prefix.dsv";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(length));
    return LoadDeviceListFile(path, kKey);
  }

  fs::path dir_;
};

// The cipher is a stream cipher, so a prefix of the file deciphers to the same
// prefix of the image: whatever whole slots the prefix holds load unchanged.
TEST_P(LoadPrefixTest, EveryPrefixLoadsItsWholeSlotsOrFailsByTheRules) {
  const Layout& layout = GetParam();
  const std::vector<unsigned char> file = layout.file();
  const LoadResult whole = LoadPrefix(file, file.size());
  ASSERT_EQ(whole.outcome, LoadOutcome::Loaded);
  ASSERT_EQ(whole.records, layout.records);

  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(testing::Message() << layout.name << " prefix of " << length << " bytes");
    const LoadResult result = LoadPrefix(file, length);
    if (!PassesLengthRule(length)) {
      EXPECT_EQ(result.outcome, LoadOutcome::BadLength);
      EXPECT_TRUE(result.records.empty());
      continue;
    }
    if (length < layout.signatureSize) {
      EXPECT_EQ(result.outcome, LoadOutcome::BadFormat);
      EXPECT_TRUE(result.records.empty());
      continue;
    }
    const std::size_t wholeSlots = (length - layout.signatureSize) / layout.slotSize;
    const std::vector<std::string> expected(layout.records.begin(),
                                            layout.records.begin() + wholeSlots);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(result.records, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LoadPrefixTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace devicesieve
