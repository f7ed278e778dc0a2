/*
 * Checks that device list files are read, written and refused as the format demands, both in
 * memory and on disk. Test images are built as plain text and enciphered here with tvEncrypt, so
 * decoding and loading are measured against bytes that the program's own encoder did not make.
 * Saves are checked the other way round, by deciphering the file or by comparing it with an image
 * enciphered whole. The disk tests share a fixture that gives each test a fresh folder and clears
 * it afterwards. Two large-list tests rest on PieceBorderList, which keeps records and their
 * expected image in step.
 */
#include "file/device_list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "file/save_contents.h"
#include "tv/tv.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// The optional is dereferenced unchecked, so the text must stay a valid key of 16 hex digits.
const FileKey kKey = *ParseFileKey("00112233a4b5c6d7");

std::vector<unsigned char> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// What a file holds for a given plain image.
std::vector<unsigned char> Enciphered(std::string_view image) {
  // tvEncrypt works in place, so the image is first copied into a buffer of its own. Its length
  // goes in as 32 bits, which limits this helper to images under 4 GiB.
  std::vector<unsigned char> bytes = BytesOf(image);
  FileKey::Bytes key = kKey.KeyBytes();
  tvEncrypt(bytes.data(), static_cast<std::uint32_t>(bytes.size()), key.data());
  return bytes;
}

// Takes the bytes by value because tvDecrypt overwrites them; the caller's copy stays enciphered.
std::string Deciphered(std::vector<unsigned char> bytes) {
  FileKey::Bytes key = kKey.KeyBytes();
  tvDecrypt(bytes.data(), static_cast<std::uint32_t>(bytes.size()), key.data());
  return {bytes.begin(), bytes.end()};
}

// One 16-byte legacy slot: four filler bytes, the vid at offset 4, four more filler bytes and the
// pid at offset 12. Both texts must be exactly 4 bytes long, or the slots after this one shift.
std::string LegacySlot(std::string_view vid, std::string_view pid) {
  return "...."s.append(vid).append("####").append(pid);
}

class DeviceListFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs that run at the same time out of each
    // other's folders. A folder left by an earlier run under the same id is emptied first.
    dir_ =
        fs::temp_directory_path() / ("devicesieve-file-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Listing and emptying the folder need the owner's rights on it, so they are given back before
    // the loop starts.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    // Windows will not remove a read-only file.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove_all(dir_);
  }

  // Replaces a file of that name by truncating it, not by making a new one, so a hard link to it
  // goes on sharing its bytes. The save test in pieces depends on this.
  fs::path Write(std::string_view name, const std::vector<unsigned char>& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes have left
    // its buffer before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<unsigned char> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST(LengthRule, AcceptsLengthsOfEitherLayout) {
  // A length passes if it is a nonzero multiple of 16, or 20 plus a multiple of 31. So 51, 82 and
  // 113 pass as the 20-byte current signature with one, two and three 31-byte slots, while 112
  // passes as 7 * 16.
  for (std::uint64_t length : {16, 20, 32, 48, 51, 64, 80, 82, 96, 112, 113, 128}) {
    EXPECT_TRUE(PassesLengthRule(length)) << length;
  }
  // 50 and 52 lie on either side of 51, the length of a current file with one record; 15, 17, 19
  // and 21 do the same for the two bare signatures.
  for (std::uint64_t length : {0, 1, 15, 17, 19, 21, 50, 52, 127}) {
    EXPECT_FALSE(PassesLengthRule(length)) << length;
  }
  // Around 4 GiB: the largest 32-bit multiple of 16 passes, 4 GiB itself is outside.
  EXPECT_TRUE(PassesLengthRule(0xFFFFFFF0u));
  // 4 GiB is itself a multiple of 16, so only an upper bound can refuse it.
  EXPECT_FALSE(PassesLengthRule(0x100000000u));
  EXPECT_FALSE(PassesLengthRule(0x100000000u + 16));
}

// The length rule and the signature are separate checks, and the signature alone picks the slot
// size. A 51-byte file has the length of a current file with one record, but under the legacy
// signature it holds (51 - 16) / 16 = 2 slots with 3 bytes left over. A 32-byte file passes as 2 *
// 16, yet after the current signature its 12 bytes fill no slot. Leftover bytes are dropped
// without an error.
TEST(DecodeDeviceListFile, ReadsEitherLayout) {
  const std::string kRecordA = "ab12_CD34_0640_0480_01_00_02_00";
  const std::string kRecordB = "FFFF_0001_0000_0000_00_00_00_00";
  const struct {
    const char* name;
    std::string image;
    std::vector<std::string> records;
  } kCases[] = {
      {"legacy signature only", "TarvoDeviceSieve", {}},
      {"current signature only", "NewTarvoDeviceSieve-", {}},
      {"current records", "NewTarvoDeviceSieve-" + kRecordA + kRecordB, {kRecordA, kRecordB}},
      {"legacy records converted",
       "TarvoDeviceSieve" + LegacySlot("abcd", "1234") + LegacySlot("AB\xB0\xA1", "0000"),
       {"abcd_1234_0000_0000_00_00_00_00", "AB\xB0\xA1_0000_0000_0000_00_00_00_00"}},
      {"current signature, 12 bytes are no whole slot",
       "NewTarvoDeviceSieve-" + std::string(12, 'x'),
       {}},
      {"legacy signature in a 51-byte file: two slots, 3 bytes left",
       "TarvoDeviceSieve" + LegacySlot("abcd", "0001") + LegacySlot("abcd", "0002") + "xyz",
       {"abcd_0001_0000_0000_00_00_00_00", "abcd_0002_0000_0000_00_00_00_00"}},
      {"zero at position 9 cuts the record",
       "NewTarvoDeviceSieve-" + kRecordA.substr(0, 9) + '\0' + kRecordA.substr(10),
       {kRecordA.substr(0, 9)}},
      {"zero first gives an empty record", "NewTarvoDeviceSieve-" + std::string(31, '\0'), {""}},
      {"zero in the third 8 bytes",
       "NewTarvoDeviceSieve-" + kRecordA.substr(0, 20) + '\0' + kRecordA.substr(21),
       {kRecordA.substr(0, 20)}},
      {"zero in the last byte",
       "NewTarvoDeviceSieve-" + kRecordA.substr(0, 30) + '\0',
       {kRecordA.substr(0, 30)}},
      {"slots are not checked",
       "NewTarvoDeviceSieve-" + std::string(31, '\xB0'),
       {std::string(31, '\xB0')}},
      {"zero inside a legacy vid", "TarvoDeviceSieve" + LegacySlot("ab\0d"s, "1234"), {"ab"}},
  };
  for (const auto& c : kCases) {
    const LoadResult result = DecodeDeviceListFile(Enciphered(c.image), kKey);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << c.name;
    EXPECT_EQ(result.records, c.records) << c.name;
  }
}

// Bad lengths must be told apart from bad signatures. The 16-byte and both 20-byte and 51-byte
// images here have lengths that pass, so only the signature comparison can refuse them, and it is
// case-sensitive. A refused image must give no records at all.
TEST(DecodeDeviceListFile, RefusesBadImages) {
  const struct {
    const char* name;
    std::string image;
    LoadOutcome outcome;
  } kCases[] = {
      {"empty", "", LoadOutcome::BadLength},
      {"length 50", "NewTarvoDeviceSieve-" + std::string(30, 'x'), LoadOutcome::BadLength},
      {"16 bytes that are not the legacy signature", "NewTarvoDeviceSi", LoadOutcome::BadFormat},
      {"lower-case signature", "newTarvoDeviceSieve-", LoadOutcome::BadFormat},
      {"51 bytes of nothing", std::string(51, 'x'), LoadOutcome::BadFormat},
  };
  for (const auto& c : kCases) {
    const LoadResult result = DecodeDeviceListFile(Enciphered(c.image), kKey);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_TRUE(result.records.empty()) << c.name;
  }
}

// The two keys differ in their last digit only. The length is valid under either key, so a wrong
// key shows up as a signature that does not match, not as an outcome of its own.
TEST(DecodeDeviceListFile, WrongKeyGivesBadFormat) {
  const LoadResult result =
      DecodeDeviceListFile(Enciphered("NewTarvoDeviceSieve-"), *ParseFileKey("00112233a4b5c6d8"));
  EXPECT_EQ(result.outcome, LoadOutcome::BadFormat);
}

// Each record takes exactly 31 bytes whatever its length: "abc" is followed by 28 zero bytes, the
// overlong text loses its tail, and an empty record still takes a slot of zeros. The image is
// therefore 20 + 4 * 31 = 144 bytes.
TEST(EncodeDeviceListFile, WritesCurrentLayout) {
  const std::vector<std::string> records = {"ab12_CD34_0640_0480_01_00_02_00", "abc",
                                            "ab12_CD34_0640_0480_01_00_02_00_toolong", ""};
  const std::string image = Deciphered(EncodeDeviceListFile(records, kKey));
  EXPECT_EQ(image,
            "NewTarvoDeviceSieve-"
            "ab12_CD34_0640_0480_01_00_02_00" +
                "abc"s + std::string(28, '\0') + "ab12_CD34_0640_0480_01_00_02_00" +
                std::string(31, '\0'));
}

TEST(Messages, AreTheProgramsTexts) {
  const struct {
    std::string message;
    std::u8string_view utf8;
  } kCases[] = {
      {MessageOf(LoadOutcome::OpenFailed), u8"打开文件失败"},
      {MessageOf(LoadOutcome::BadLength), u8"文件长度不正确"},
      {MessageOf(LoadOutcome::ReadFailed), u8"获取文件数据失败"},
      {MessageOf(LoadOutcome::BadFormat), u8"文件格式不正确"},
      {MessageOf(SaveOutcome::Saved), u8"保存成功"},
      {MessageOf(SaveOutcome::CreateFailed), u8"创建文件失败"},
      {MessageOf(SaveOutcome::WriteFailed), u8"保存失败"},
  };
  // This message is compared byte for byte; the loop below compares only lengths. Its six
  // characters take 12 bytes here and 18 in UTF-8, and 12 * 3 equals 18 * 2.
  EXPECT_EQ(MessageOf(LoadOutcome::OpenFailed), "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC");
  for (const auto& c : kCases) {
    // Two bytes a character in code page 936, three in UTF-8.
    EXPECT_EQ(c.message.size() * 3, c.utf8.size() * 2);
  }
  // Success in loading has no text, unlike success in saving.
  EXPECT_EQ(MessageOf(LoadOutcome::Loaded), "");
}

// Order and duplicates must survive the round trip: the list is not sorted or made unique. The
// cases save to the same path one after another, so the size check also shows that a 51-byte save
// over a 113-byte file leaves nothing of the old tail.
TEST_F(DeviceListFileTest, SavedFileLoadsBack) {
  const struct {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::string> loaded;
    std::uintmax_t size;
  } kCases[] = {
      {"empty list", {}, {}, 20},
      {"records in order",
       {"zz99_0001_0000_0000_00_00_00_00", "ab12_CD34_0640_0480_01_00_02_00",
        "zz99_0001_0000_0000_00_00_00_00"},
       {"zz99_0001_0000_0000_00_00_00_00", "ab12_CD34_0640_0480_01_00_02_00",
        "zz99_0001_0000_0000_00_00_00_00"},
       113},
      {"a 9-byte record keeps a whole slot", {"ab12_CD34"}, {"ab12_CD34"}, 51},
      {"a longer text is cut to 31 bytes",
       {"ab12_cd34_10000_0000_00_00_00_00"},
       {"ab12_cd34_10000_0000_00_00_00_0"},
       51},
  };
  for (const auto& c : kCases) {
    const fs::path path = dir_ / "list.dsv";
    EXPECT_EQ(SaveDeviceListFile(path, c.records, kKey), SaveOutcome::Saved) << c.name;
    EXPECT_EQ(fs::file_size(path), c.size) << c.name;
    const LoadResult result = LoadDeviceListFile(path, kKey);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << c.name;
    EXPECT_EQ(result.records, c.loaded) << c.name;
  }
}

// Records whose texts end everywhere in their slots, and the plain image of
// them. Pieces of the image are 64 KiB: 2,113 records end just short of one
// piece and 2,114 just past it; in 5,000, pieces end inside records and inside
// the zero bytes after short ones.
struct PieceBorderList {
  // Builds the records and the image from the same loop, so the image says what a correct save
  // must produce without calling the encoder. With 20 + 31 * 2113 = 65,523 bytes, 13 bytes remain
  // in the first piece of 65,536, and record 2113 is split there after its 13th byte.
  explicit PieceBorderList(std::size_t count) : image(kCurrentSignature) {
    for (std::size_t i = 0; i < count; ++i) {
      // Even records take every length up to 36; odd ones fill their slots or
      // are cut, and they hold the piece borders in 2,114 and 5,000 records.
      std::string record = "ab12_CD34_" + std::to_string(i * 7919);
      // Resizing either cuts the text or fills it with a letter that changes from record to
      // record, so slots swapped or shifted by mistake do not compare equal. Odd records come out
      // 32, 34 or 36 bytes long.
      record.resize(i % 2 == 1 ? 31 + i % 6 : i % 37, static_cast<char>('a' + i % 26));
      image.append(record.substr(0, kCurrentSlotSize));
      // The min keeps the subtraction from wrapping round when a record is longer than its slot;
      // such a record gets no zero bytes.
      image.append(kCurrentSlotSize - std::min(record.size(), kCurrentSlotSize), '\0');
      records.push_back(std::move(record));
    }
  }

  std::vector<std::string> records;
  std::string image;
};

constexpr std::size_t kPieceBorderCounts[] = {0, 1, 2113, 2114, 5000};

// Saves write the image in pieces, each enciphered at its own offset; the file
// must be byte for byte what enciphering the whole image at once gives.
TEST_F(DeviceListFileTest, SaveInPiecesWritesTheWholeImageEnciphered) {
  const fs::path path = dir_ / "list.dsv";
  const fs::path otherName = dir_ / "other name.dsv";
  for (const std::size_t count : kPieceBorderCounts) {
    SCOPED_TRACE(testing::Message() << count << " records");
    const PieceBorderList list(count);
    const std::vector<std::string>& records = list.records;
    // The same list is saved once as a vector of strings and once as DeviceLines, and both forms
    // must give the same file.
    DeviceLines lines;
    for (const std::string& record : records) {
      lines.Append(record);
    }
    const std::vector<unsigned char> expected = Enciphered(list.image);

    // Both names must go: the first save has to create its file, and create_hard_link fails if the
    // second name still exists.
    fs::remove(path);
    fs::remove(otherName);
    ASSERT_EQ(SaveDeviceListFile(path, records, kKey), SaveOutcome::Saved);
    EXPECT_EQ(Read(path), expected);
    // A second name sends the save in place, over the file's own bytes.
    std::error_code error;
    fs::create_hard_link(path, otherName, error);
    // The old contents are made longer than the largest image of this test and filled with a byte
    // of their own, so a save that fails to shorten the file, or skips a piece, shows in the
    // comparison.
    Write("list.dsv", std::vector<unsigned char>(7 * SaveContents::kPieceSize + 5, 0xEE));
    ASSERT_EQ(SaveDeviceListFile(path, lines, kKey), SaveOutcome::Saved);
    EXPECT_EQ(Read(path), expected);
    // Some file systems have no hard links. The save is still checked there, but not that the
    // second name sees the new bytes.
    if (!error) {
      EXPECT_EQ(Read(otherName), expected);
    }
  }
}

// A load deciphers the image a piece at a time and gathers each record's text,
// followed by a line feed, at the front of its buffer. Records that cross a
// piece's end must come whole, and the buffer is the lines' text unless a line
// holds a line feed or a carriage return of its own.
TEST_F(DeviceListFileTest, LoadInPiecesGathersTheTextsAsTheLinesText) {
  const std::size_t kAcrossTheFirstPiece = 2113;
  const struct {
    const char* name;
    // Zero stands for running the case with each count in kPieceBorderCounts; any other value is
    // the single count to use.
    std::size_t count;
    // Written into record `at` from its byte 3 on, before the image is made.
    std::size_t at;
    std::string bytes;
    bool isLinesText;
  } kCases[] = {
      {"plain texts", 0, 0, "", true},
      {"line feed inside the last record", 5000, 4999, "\n", false},
      {"carriage return ends the record across a piece's end", 2114, kAcrossTheFirstPiece,
       std::string(27, 'x') + "\r", false},
      {"carriage return inside a record", 5000, 10, "\rx", false},
      {"line breaks after a zero byte are no text", 5000, 6, "\0\n\r", true},
  };
  const fs::path path = dir_ / "list.dsv";
  for (const auto& c : kCases) {
    for (const std::size_t count : c.count == 0 ? std::vector<std::size_t>(
                                                      std::begin(kPieceBorderCounts),
                                                      std::end(kPieceBorderCounts))
                                                : std::vector<std::size_t>{c.count}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << count << " records");
      PieceBorderList list(count);
      if (!c.bytes.empty()) {
        list.records[c.at].replace(3, c.bytes.size(), c.bytes);
        // The image gets the same change as the record, at signature + slot * 31 + 3. The
        // replacement keeps the length and must fit inside the slot, or it would spill into the
        // next record.
        list.image.replace(kCurrentSignature.size() + c.at * kCurrentSlotSize + 3,
                           c.bytes.size(), c.bytes);
      }
      std::vector<std::string> expected;
      std::string text;
      for (const std::string& record : list.records) {
        // The expected text ends at the first zero byte or at 31 bytes, whichever comes first.
        // Where there is no zero byte, find gives npos, the largest size, and the slot size wins.
        expected.push_back(record.substr(0, std::min(record.find('\0'), kCurrentSlotSize)));
        text.append(expected.back()).append("\n");
      }
      Write("list.dsv", Enciphered(list.image));
      const LoadResult loaded = LoadDeviceListFile(path, kKey);
      ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded);
      EXPECT_EQ(loaded.records, expected);
      if (c.isLinesText) {
        EXPECT_EQ(loaded.records.LinesText(), text);
      } else {
        EXPECT_EQ(loaded.records.LinesText(), std::nullopt);
      }
      EXPECT_EQ(DecodeDeviceListFile(Enciphered(list.image), kKey).records, expected);
    }
  }
}

// The layout is not remembered from the load: saving writes the current one, even over the legacy
// file that the records came from. The converted record fills its slot, so the file grows from 32
// to 51 bytes.
TEST_F(DeviceListFileTest, LegacyFileIsSavedInTheCurrentLayout) {
  const fs::path path =
      Write("old.dsv", Enciphered("TarvoDeviceSieve" + LegacySlot("abcd", "1234")));
  const LoadResult legacy = LoadDeviceListFile(path, kKey);
  ASSERT_EQ(legacy.outcome, LoadOutcome::Loaded);
  ASSERT_EQ(SaveDeviceListFile(path, legacy.records, kKey), SaveOutcome::Saved);
  EXPECT_EQ(Deciphered(Read(path)), "NewTarvoDeviceSieve-abcd_1234_0000_0000_00_00_00_00");
}

TEST_F(DeviceListFileTest, LoadFailuresLeaveTheFileAlone) {
  // 21 bytes fit neither layout, while the 32 bytes of the next image pass the length rule and
  // fail only on the signature.
  const std::vector<unsigned char> badLength = Enciphered("NewTarvoDeviceSieve-x");
  const std::vector<unsigned char> badFormat = Enciphered(std::string(32, 'x'));
  const struct {
    const char* name;
    fs::path path;
    LoadOutcome outcome;
  } kCases[] = {
      {"missing file", dir_ / "missing.dsv", LoadOutcome::OpenFailed},
      {"a directory", dir_, LoadOutcome::OpenFailed},
      {"empty file", Write("empty.dsv", {}), LoadOutcome::BadLength},
      {"21 bytes", Write("odd.dsv", badLength), LoadOutcome::BadLength},
      {"no signature", Write("plain.dsv", badFormat), LoadOutcome::BadFormat},
  };
  for (const auto& c : kCases) {
    // The missing file and the directory have no bytes to compare, so only regular files are read
    // before and after.
    const bool exists = fs::is_regular_file(c.path);
    const std::vector<unsigned char> before = exists ? Read(c.path) : std::vector<unsigned char>{};
    const LoadResult result = LoadDeviceListFile(c.path, kKey);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_TRUE(result.records.empty()) << c.name;
    if (exists) {
      EXPECT_EQ(Read(c.path), before) << c.name;
    }
  }
}

TEST_F(DeviceListFileTest, FileOfFourGibibytesOrMoreFailsTheLengthRule) {
  // 4 GiB + 16 would pass as 16 if the length were cut to 32 bits. The file is
  // sparse, so it costs no disk space.
  const fs::path path = Write("huge.dsv", Enciphered("TarvoDeviceSieve"));
  std::error_code error;
  // The length is a multiple of 16, and the file begins with a valid legacy signature, so a length
  // cut to 32 bits would load as an empty list instead of failing.
  fs::resize_file(path, 0x100000000u + 16, error);
  if (error) {
    GTEST_SKIP() << "cannot make a sparse 4 GiB file here: " << error.message();
  }
  EXPECT_EQ(LoadDeviceListFile(path, kKey).outcome, LoadOutcome::BadLength);
}

TEST_F(DeviceListFileTest, SaveFailuresKeepThePreviousFile) {
  const std::vector<std::string> records = {"ab12_CD34_0640_0480_01_00_02_00"};
  // A save must not create missing parent folders.
  EXPECT_EQ(SaveDeviceListFile(dir_ / "no-such-dir" / "list.dsv", records, kKey),
            SaveOutcome::CreateFailed);

  const fs::path readOnly = Write("read-only.dsv", Enciphered("NewTarvoDeviceSieve-"));
  // This replaces the whole mode, which takes away the owner's write right. On POSIX systems a
  // rename over a file needs rights on the folder, not on the file, so a save that replaces by
  // rename must still refuse a read-only target.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(SaveDeviceListFile(readOnly, records, kKey), SaveOutcome::CreateFailed);
  EXPECT_EQ(Deciphered(Read(readOnly)), "NewTarvoDeviceSieve-");
}

}  // namespace
}  // namespace devicesieve
