// The dsv program, run as a child process on files in a fresh directory per test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/cli/run_program.h"
#include "tests/ui/scoped_environment.h"
#include "tv/tv.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Dsv hands these sixteen hex digits to the child by default, and kKey is parsed from the same
// digits. Files that a test builds in its own process and files that the child writes are
// therefore under one key; changing the digits here changes both sides together.
constexpr const char* kKeyHex = "00112233a4b5c6d7";
const FileKey kKey = *ParseFileKey(kKeyHex);

// A full record is 31 bytes: vid and pid of 4, width and height of 4, then assist, sdk, custom and
// reserve of 2, with seven underscores between them. This one is 640 by 480 with assist 1, sdk 0,
// custom 2 and reserve 0. Its id letters are in mixed case, which the tests of case-blind key
// matching rely on.
const std::string kRecordA = "ab12_CD34_0640_0480_01_00_02_00";
const std::string kRecordB = "0001_0002_0000_0000_00_00_00_00";
// "打开" in code page 936: two characters, four bytes.
const std::string kOpenNarrow = "\xB4\xF2\xBF\xAA";
// The 22 bytes that follow a 9-byte VID_PID when every number is zero, so that "ab12_CD34" +
// kZeros is again a record of 31 bytes.
const std::string kZeros = "_0000_0000_00_00_00_00";

// Windows hands a program its arguments as UTF-16, so only UTF-8 arguments reach
// dsv there; bytes that are not UTF-8 can be given on other systems alone.
#ifdef _WIN32
constexpr bool kArgumentsAreBytes = false;
#else
constexpr bool kArgumentsAreBytes = true;
#endif

// Enciphers exactly the bytes given, with no signature, padding or length check, so it can build
// images that EncodeDeviceListFile would not produce. The string is taken by value because
// tvEncrypt works in place, and the key bytes are held in a local so that their pointer stays
// valid during the call.
std::string Enciphered(std::string bytes, const FileKey& key) {
  FileKey::Bytes keyBytes = key.KeyBytes();
  tvEncrypt(reinterpret_cast<unsigned char*>(bytes.data()),
            static_cast<std::uint32_t>(bytes.size()), keyBytes.data());
  return bytes;
}

// A file name as dsv takes it on the command line.
std::string Utf8(const fs::path& path) {
  // u8string gives UTF-8 on every system, whereas path.string() on Windows goes through the ANSI
  // code page and can lose characters. Its elements are char8_t, so they are copied one by one
  // into a string of char.
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

// The expected image comes from the project's own encoder, so comparing with it shows that dsv and
// the library agree, not that the layout itself is right. DecipherWritesThePlainImage spells the
// layout out byte by byte.
std::string CurrentImage(const std::vector<std::string>& records, const FileKey& key = kKey) {
  const std::vector<unsigned char> image = EncodeDeviceListFile(records, key);
  return {image.begin(), image.end()};
}

// Every byte value, in an order that is not simply ascending.
std::string ArbitraryBytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    // Because 7 and 256 share no factor, 256 successive positions give 256 different values:
    // position 0 gives 3, position 1 gives 10, and position 37 wraps round from 262 to 6. A string
    // shorter than 256 holds only part of the range, but still no value twice.
    bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  }
  return bytes;
}

// Fixture that gives each test an empty directory and the helpers to fill it, run dsv on it and
// look at the result. The usual path is WriteRecords or WriteLegacy, then Dsv, then Records or
// ReadBytes; ExpectRefused wraps the run for commands that must fail.
class DsvTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "devicesieve-cli-XXXXXX").string();
    // mkdtemp overwrites the X characters in the buffer it is given, so pattern must be a
    // modifiable string and holds the real directory name only after the call. The assertion is
    // fatal, so when no directory can be made dir_ is not set and GoogleTest skips the test body.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Only forms the name and creates nothing, so tests also use it for files that must be missing
  // and for output that dsv itself has to create.
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  std::string WriteBytes(std::string_view name, std::string_view bytes) const {
    const std::string path = Path(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and a child can open the file. An existing file is replaced, which lets
    // loops reuse one name. Binary mode keeps line feeds as they are on Windows.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
    return path;
  }

  std::string WriteRecords(std::string_view name, const std::vector<std::string>& records) const {
    return WriteBytes(name, CurrentImage(records));
  }

  std::string WriteLegacy(std::string_view name,
                          const std::vector<std::pair<std::string, std::string>>& ids) const {
    // A legacy image is the signature followed by 16 bytes for each device when the ids are 4
    // bytes long: filler, vid, filler, pid. The fillers are visible characters rather than zeros,
    // so if a reader took them for part of an id they would show up in the compared output.
    std::string image(kLegacySignature);
    for (const auto& [vid, pid] : ids) {
      image.append("....").append(vid).append("####").append(pid);
    }
    return WriteBytes(name, Enciphered(image, kKey));
  }

  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static std::vector<std::string> Records(const fs::path& path) {
    // Reads the file back through the library with kKey, so it suits only files written under that
    // key. The outcome check is not fatal, because a fatal assertion cannot be used in a function
    // that returns a value; after a failed load the test goes on with whatever records the result
    // holds.
    LoadResult result = LoadDeviceListFile(path, kKey);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
    return {result.records.begin(), result.records.end()};
  }

  // Every file under the test's directory with its bytes, to show that a failed
  // command wrote nothing, not even a temporary file.
  std::map<std::string, std::string> Snapshot() const {
    // Two snapshots are equal only if the same paths exist with the same bytes, so a new, missing
    // or altered file makes them differ. Directories go in under a fixed text, which means that
    // even an empty folder left behind is noticed.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
      files[entry.path().string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : "(dir)";
    }
    return files;
  }

  static ProgramResult Dsv(const std::vector<std::string>& args, const std::string& input = "",
                           const std::optional<std::string>& fileKey = kKeyHex) {
    // DSV_PROGRAM is a macro holding the path of the program under test. The file key is optional
    // so that a test can run dsv with the setting absent altogether, by passing std::nullopt,
    // which is a different case from a malformed value.
    return RunProgram(DSV_PROGRAM, args, input, fileKey);
  }

  // Runs a command that must fail: status 1, every fragment in its message, nothing
  // on standard output and no file changed.
  ProgramResult ExpectRefused(const std::vector<std::string>& args, const std::string& input,
                              const std::vector<std::string>& fragments,
                              const std::optional<std::string>& fileKey = kKeyHex) const {
    // Must be taken before the run, since it is what the directory is compared with afterwards.
    // Files the test needs have to be written before this call, or inside its argument list.
    const std::map<std::string, std::string> before = Snapshot();
    const ProgramResult result = Dsv(args, input, fileKey);
    // These checks are not fatal, so the result is still returned after a mismatch and the caller
    // can look closer at it, for instance at the exact message. Status 1 is the failure of a
    // well-formed command; usage errors give 2 and are tested without this helper.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Each fragment is searched for on its own, so their order in the message does not matter. An
    // empty list is allowed and leaves the other checks in force.
    for (const std::string& fragment : fragments) {
      EXPECT_NE(result.err.find(fragment), std::string::npos)
          << "missing \"" << fragment << "\" in: " << result.err;
    }
    EXPECT_EQ(Snapshot(), before) << "a failed command changed the files";
    return result;
  }

  fs::path dir_;
};

// A success must also be silent on standard error, so a warning from a command that otherwise
// worked fails the test. The message is printed with a wrong status, as it usually says why.
void ExpectSuccess(const ProgramResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(DsvTest, ListPrintsEachRecordOnALineInFileOrder) {
  // The empty record and "short" are not normal records, yet list prints them as they are: judging
  // records is left to check. The code page 936 vid comes out as UTF-8, because --raw is not
  // given.
  const std::string file =
      WriteRecords("list.dsv", {kRecordA, "", kOpenNarrow + "_0001" + kZeros, "short", kRecordB});
  const ProgramResult result = Dsv({"list", file});
  ExpectSuccess(result);
  EXPECT_EQ(result.out, kRecordA + "\n\n打开_0001" + kZeros + "\nshort\n" + kRecordB + "\n");
}

// Raw output goes out in blocks; 20,000 lines of every length fill several.
TEST_F(DsvTest, RawListOfManyRecordsGivesEveryRecordALine) {
  std::vector<std::string> records;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    std::string record = kRecordA;
    // The length runs through 0 to 31, so record 0 is an empty line and record 31 is the whole of
    // kRecordA. Each round of 32 records gives 496 bytes and 32 line feeds, and 625 rounds make
    // 330,000 bytes of output.
    record.resize(static_cast<std::size_t>(i % 32), static_cast<char>('a' + i % 26));
    // The expected text has to be extended before the record is moved into the vector on the next
    // line, which leaves the string in an unspecified state.
    expected.append(record).append("\n");
    records.push_back(std::move(record));
  }
  const ProgramResult result = Dsv({"list", "--raw", WriteRecords("many.dsv", records)});
  ExpectSuccess(result);
  EXPECT_EQ(result.out, expected);
}

TEST_F(DsvTest, ListReadsLegacyFiles) {
  // "\xB0\xA1" is 啊 in code page 936.
  const std::string file = WriteLegacy("legacy.dsv", {{"abcd", "1234"}, {"AB\xB0\xA1", "0000"}});
  // The legacy layout stores only vid and pid, so the numbers in the printed records are filled in
  // as zeros, and the output looks the same as for a file in the current layout.
  const ProgramResult result = Dsv({"list", file});
  ExpectSuccess(result);
  EXPECT_EQ(result.out, "abcd_1234" + kZeros + "\nAB啊_0000" + kZeros + "\n");
}

TEST_F(DsvTest, ListRefusesRecordsThatSaveWouldNotReadBack) {
  // Both records would change on the way through list and save. "ab\ncd" would come back as two
  // records, and "abcd\r" would be printed with a line feed after it, of which save drops the
  // carriage return too. --raw cannot help, as the loss lies in the line format and not in the
  // conversion, so the message points to decipher.
  const struct {
    const char* name;
    std::string record;
  } kCases[] = {
      {"line feed inside", "ab\ncd"},
      {"carriage return at the end", "abcd\r"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteRecords("odd.dsv", {kRecordA, c.record});
    ExpectRefused({"list", file}, "", {"line 2", "decipher"});
    ExpectRefused({"list", "--raw", file}, "", {"line 2", "decipher"});
  }
}

// A database of the test's own, named by the setting for the child processes.
constexpr const char* kUsbIdsDatabase =
    "0403  AT&T\n"
    "\t6001  USB->COM <bridge>\n"
    "046d  ç½æ\n"
    "C 00  (Defined at Interface level)\n";

TEST_F(DsvTest, ListWithNamesEndsEachLineWithTheNames) {
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS",
                                           WriteBytes("usb.ids", kUsbIdsDatabase));
  // The records cover a device with both names, a vendor found although the record writes it in
  // upper case, a line whose ids are split by a tab instead of an underscore, a device not in the
  // database, an empty line and a Chinese vid.
  const std::string file =
      WriteRecords("list.dsv", {"0403_6001" + kZeros, "046D_0825" + kZeros, "ab12\t6001", kRecordB,
                                "", kOpenNarrow + "_0001" + kZeros});
  // Two tabs follow the record on each line even when no name is known, so a reader can count
  // fields from the end of the line; the empty record gives just "\t\t\n". The Chinese record is
  // kept out of this text because it is the only one whose bytes differ between the two runs.
  const std::string kNames = "0403_6001" + kZeros + "\tAT&T\tUSB->COM <bridge>\n" + "046D_0825" +
                             kZeros + "\tç½æ\t\n" + "ab12\t6001\t\t\n" + kRecordB +
                             "\t\t\n" + "\t\t\n";
  const ProgramResult converted = Dsv({"list", "--names", file});
  ExpectSuccess(converted);
  EXPECT_EQ(converted.out, kNames + "打开_0001" + kZeros + "\t\t\n");
  // Raw changes the records' bytes, never the names'.
  const ProgramResult raw = Dsv({"list", "--raw", "--names", file});
  ExpectSuccess(raw);
  EXPECT_EQ(raw.out, kNames + kOpenNarrow + "_0001" + kZeros + "\t\t\n");
}

TEST_F(DsvTest, NamesPrintsVendorAndProductWithoutAFileKey) {
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS",
                                           WriteBytes("usb.ids", kUsbIdsDatabase));
  // The output has one tab between vendor and product and no record text. Ids that cannot be
  // looked up are not an error: an unknown vendor, a vid that is not hexadecimal and one of three
  // digits each give two empty fields and status 0. "403" is not padded to "0403".
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {"both known", {"names", "0403", "6001"}, "AT&T\tUSB->COM <bridge>\n"},
      {"upper case", {"names", "046D", "0825"}, "ç½æ\t\n"},
      {"no pid", {"names", "0403"}, "AT&T\t\n"},
      {"raw", {"--raw", "names", "0403", "6001"}, "AT&T\tUSB->COM <bridge>\n"},
      {"unknown vendor", {"names", "abcd", "6001"}, "\t\n"},
      {"not hex", {"names", "打开", "6001"}, "\t\n"},
      {"short", {"names", "403", "6001"}, "\t\n"},
  };
  for (const auto& c : kCases) {
    // The key passed here would stop a command that opens a device list, as
    // MalformedFileKeyFailsWithoutWriting shows. Success with it proves that names does not depend
    // on the key.
    const ProgramResult result = Dsv(c.args, "", "malformed");
    ExpectSuccess(result);
    EXPECT_EQ(result.out, c.out) << c.name;
  }
  // With no key at all there is nothing to look up, which is a usage error and not an empty
  // answer.
  EXPECT_EQ(Dsv({"names"}).exitCode, 2);
}

TEST_F(DsvTest, NamesWithoutADatabasePrintEmptyFields) {
  // The setting names a file that does not exist. dsv is then expected to go on to the databases
  // the system installs, so what it prints depends on the machine, and the test has one branch for
  // each situation.
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS", Path("missing.ids"));
  if (fs::exists("/usr/share/misc/usb.ids") || fs::exists("/usr/share/hwdata/usb.ids")) {
    const ProgramResult system = Dsv({"names", "1d6b", "0002"});
    ExpectSuccess(system);
    EXPECT_EQ(system.out, "Linux Foundation\t2.0 root hub\n");
    return;
  }
  const ProgramResult none = Dsv({"names", "1d6b", "0002"});
  ExpectSuccess(none);
  EXPECT_EQ(none.out, "\t\n");
}

TEST_F(DsvTest, SaveTakesOneRecordPerLine) {
  // A line ends at a line feed, and one carriage return directly before it goes with it, so
  // "b\r\r\n" is stored as "b\r". A carriage return at the very end of the input has no line feed
  // after it and stays. The longest Chinese case is 15 characters: 45 bytes of UTF-8, but 30 when
  // stored, which fits a slot of 31.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> records;
  } kCases[] = {
      {"final line feed starts no record", "a\nb\n", {"a", "b"}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"one carriage return dropped per line", "a\r\nb\r\r\n", {"a", "b\r"}},
      {"a final carriage return without a line feed is kept", "a\r\nb\r", {"a", "b\r"}},
      {"empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
      {"a lone line feed is one empty record", "\n", {""}},
      {"no input, no records", "", {}},
      {"UTF-8 converted to code page 936", "打开_0001\n", {kOpenNarrow + "_0001"}},
      {"a whole record", kRecordA + "\n", {kRecordA}},
      {"length counted in code page 936 bytes (45 UTF-8 bytes, 30 stored)",
       "打开打开打开打开打开打开打开打\n",
       {kOpenNarrow + kOpenNarrow + kOpenNarrow + kOpenNarrow + kOpenNarrow + kOpenNarrow +
        kOpenNarrow + "\xB4\xF2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("saved.dsv");
    // The cases share one name. Removing the earlier file makes sure that a save which wrote
    // nothing cannot pass on the strength of what an earlier case left.
    fs::remove(file);
    ExpectSuccess(Dsv({"save", file}, c.input));
    // The bytes of the file are compared, not the records read back, so the signature, the padding
    // and the enciphering have to match as well.
    EXPECT_EQ(ReadBytes(file), CurrentImage(c.records));
  }
}

TEST_F(DsvTest, SaveRefusesLinesTheFileCannotHold) {
  const std::string file = WriteRecords("old.dsv", {kRecordA});
  // The first case is one byte over the 31 of a slot, and the second is too long only by its
  // stored length of 32. The zero-byte input needs the s suffix: without it the string would be
  // built from a plain pointer and end at the zero, and the case would test nothing.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> fragments;
  } kCases[] = {
      {"longer than a record slot", "a\n" + kRecordA + "x\n", {"line 2 is 32 bytes long"}},
      {"longer once converted (16 characters, 32 bytes)",
       "打开打开打开打开打开打开打开打开\n",
       {"line 1 is 32 bytes long"}},
      {"zero byte", "a\nb\0c\n"s, {"line 2 holds a zero byte"}},
      {"not UTF-8", "a\nb\xFF\n", {"line 2 does not convert", "--raw"}},
      {"a lone lead byte is not UTF-8 either", "\x81\n", {"line 1 does not convert", "--raw"}},
      {"character without a code page 936 form",
       "ok\nok\n\xF0\x9F\x98\x80\n",
       {"line 3 does not convert", "--raw"}},
      // A converter may leave a tag character out without an error.
      {"tag character after a whole record",
       "ok\n" + kRecordA + "\xF3\xA0\x80\x81\n",
       {"line 2 does not convert", "--raw"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each input is tried on an existing file and on a name not yet in use. The first shows that
    // the old list survives, the second that no file is left behind; both follow from the
    // snapshots in ExpectRefused.
    ExpectRefused({"save", file}, c.input, c.fragments);
    ExpectRefused({"save", Path("new.dsv")}, c.input, c.fragments);
  }
}

TEST_F(DsvTest, ConvertWritesLegacyRecordsInTheCurrentLayout) {
  const std::string legacy = WriteLegacy("old.dsv", {{"abcd", "1234"}, {"AB\xB0\xA1", "0000"}});
  // Kept to show that convert only reads its first argument and writes the new layout to the
  // second.
  const std::string before = ReadBytes(legacy);
  const std::string converted = Path("new.dsv");
  ExpectSuccess(Dsv({"convert", legacy, converted}));
  EXPECT_EQ(ReadBytes(legacy), before);
  EXPECT_EQ(ReadBytes(converted), CurrentImage({"abcd_1234" + kZeros, "AB\xB0\xA1_0000" + kZeros}));
}

TEST_F(DsvTest, AddAppendsOneFormattedRecord) {
  // A vid or pid is measured in stored bytes, so "ab打", 5 bytes in UTF-8, counts as 2 + 2 = 4 and
  // is accepted. Numbers are read as decimal whatever zeros they start with and padded to the
  // width of their field: "0640" stays 0640 instead of being taken as octal, and "007" becomes 07.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string record;
  } kCases[] = {
      {"numbers default to zero", {"ab12", "CD34"}, "ab12_CD34" + kZeros},
      {"every number",
       {"ab12", "CD34", "--width", "640", "--height", "480", "--assist", "1", "--sdk", "2",
        "--custom", "3", "--reserve", "4"},
       "ab12_CD34_0640_0480_01_02_03_04"},
      {"largest numbers",
       {"ab12", "CD34", "--width=9999", "--height=9999", "--assist=99", "--sdk=99", "--custom=99",
        "--reserve=99"},
       "ab12_CD34_9999_9999_99_99_99_99"},
      {"leading zeros",
       {"ab12", "CD34", "--width", "0640", "--assist", "007"},
       "ab12_CD34_0640_0000_07_00_00_00"},
      {"Chinese vid, 4 bytes in code page 936", {"打开", "0001"}, kOpenNarrow + "_0001" + kZeros},
      {"ASCII and Chinese, 5 UTF-8 bytes but 4 stored",
       {"ab打", "0001"},
       "ab\xB4\xF2_0001" + kZeros},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The list is written anew for each case with one other record in it, so the final comparison
    // also shows that the new record goes after the existing one and leaves it alone.
    const std::string file = WriteRecords("add.dsv", {kRecordB});
    std::vector<std::string> args{"add", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectSuccess(Dsv(args));
    EXPECT_EQ(Records(file), (std::vector<std::string>{kRecordB, c.record}));
  }
}

TEST_F(DsvTest, AddRefusesWhatTheEditorRefuses) {
  // Written once for the whole table. That works because each case must be refused, and
  // ExpectRefused checks that the file has not changed before the next case uses it.
  const std::string file = WriteRecords("add.dsv", {kRecordB, kRecordA});
  // The limits follow from the record's fields, four digits for width and height and two for the
  // rest, which is why 10000 and 100 are the first values refused. A number must take up the whole
  // argument, so "1x" and an empty text fail. Keys are compared without regard to letter case, but
  // the message repeats the letters that were typed.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string fragment;
  } kCases[] = {
      {"vid of 3 bytes", {"ab1", "0001"}, "VID must be exactly 4 bytes"},
      {"pid of 5 bytes", {"ab13", "00001"}, "PID must be exactly 4 bytes"},
      {"empty pid", {"ab13", ""}, "PID must be exactly 4 bytes"},
      {"Chinese vid of 6 bytes", {"打开啊", "0001"}, "VID must be exactly 4 bytes"},
      {"width above 9999",
       {"ab13", "0001", "--width", "10000"},
       "--width must be a whole number from 0 to 9999"},
      {"height below 0",
       {"ab13", "0001", "--height", "-1"},
       "--height must be a whole number from 0 to 9999"},
      {"assist above 99",
       {"ab13", "0001", "--assist", "100"},
       "--assist must be a whole number from 0 to 99"},
      {"sdk not a number", {"ab13", "0001", "--sdk", "abc"}, "--sdk must be a whole number"},
      {"custom with letters after digits",
       {"ab13", "0001", "--custom", "1x"},
       "--custom must be a whole number"},
      {"reserve empty", {"ab13", "0001", "--reserve", ""}, "--reserve must be a whole number"},
      {"width beyond 32 bits",
       {"ab13", "0001", "--width", "99999999999999999999"},
       "--width must be a whole number"},
      {"identity key already there",
       {"ab12", "CD34"},
       "already has a device with the identity key ab12_CD34"},
      {"identity key there in other letter case",
       {"AB12", "cd34", "--width", "1"},
       "identity key AB12_cd34"},
      {"tag character in the vid, which is 4 bytes without it",
       {"ab13\xF3\xA0\x80\x81", "0001"},
       "VID \"ab13\xF3\xA0\x80\x81\" does not convert"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"add", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectRefused(args, "", {c.fragment});
  }
  // These four bytes have the right length for a vid but are not UTF-8, so it is the conversion
  // that fails and the message has to name --raw.
  if (kArgumentsAreBytes) {
    ExpectRefused({"add", file, "\xFF\xFE\x41\x42", "0001"}, "", {"--raw"});
  }
}

TEST_F(DsvTest, RemoveDropsEveryLineWithTheKeyInAnyCase) {
  const std::string file =
      WriteRecords("remove.dsv", {kRecordA, kRecordB, "AB12_cd34_9999_9999_99_99_99_99",
                                  kOpenNarrow + "_0001" + kZeros, "ab12_CD3"});
  ExpectSuccess(Dsv({"remove", file, "Ab12", "cD34"}));
  EXPECT_EQ(Records(file),
            (std::vector<std::string>{kRecordB, kOpenNarrow + "_0001" + kZeros, "ab12_CD3"}));
  ExpectSuccess(Dsv({"remove", file, "打开", "0001"}));
  EXPECT_EQ(Records(file), (std::vector<std::string>{kRecordB, "ab12_CD3"}));
}

TEST_F(DsvTest, RemoveOfAKeyNoLineHasWritesNothing) {
  const std::string file = WriteRecords("remove.dsv", {kRecordA, kRecordB});
  // Differs from the key of the first record in its last digit only. A key that matches nothing is
  // a failure and not a silent success, so a script notices a mistyped id.
  ExpectRefused({"remove", file, "ab12", "CD35"}, "",
                {"has no device with the identity key ab12_CD35"});
  ExpectRefused({"remove", file, "ab1", "CD34"}, "", {"VID must be exactly 4 bytes"});
}

TEST_F(DsvTest, EveryCommandTakesEverySpellingOfAKey) {
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS",
                                           WriteBytes("usb.ids", kUsbIdsDatabase));
  const std::vector<std::string> kSpellings[] = {
      {"0403", "6001"}, {"0403:6001"}, {"0403_6001"}, {"04036001"}, {"0403:6001"}};
  for (const std::vector<std::string>& key : kSpellings) {
    SCOPED_TRACE(testing::PrintToString(key));
    const std::string file = WriteRecords("keys.dsv", {kRecordB});
    // Puts the key, in the spelling under test, between the command with its file and the trailing
    // options. The argument list is taken by value, so it can be extended and returned without
    // touching the caller's.
    const auto with = [&](std::vector<std::string> args, std::vector<std::string> after = {}) {
      args.insert(args.end(), key.begin(), key.end());
      args.insert(args.end(), after.begin(), after.end());
      return args;
    };
    // The steps build on one another: add creates the record, set finds it and must keep the width
    // of 640 that add gave, and remove takes it away, which leaves the list as it began.
    // Reordering them breaks the expected records.
    ExpectSuccess(Dsv(with({"add", file}, {"--width", "640"})));
    EXPECT_EQ(Records(file).back(), "0403_6001_0640_0000_00_00_00_00");
    ExpectSuccess(Dsv(with({"set", file}, {"--assist", "7"})));
    EXPECT_EQ(Records(file).back(), "0403_6001_0640_0000_07_00_00_00");
    const ProgramResult names = Dsv(with({"names"}));
    ExpectSuccess(names);
    EXPECT_EQ(names.out, "AT&T\tUSB->COM <bridge>\n");
    ExpectSuccess(Dsv(with({"remove", file})));
    EXPECT_EQ(Records(file), std::vector<std::string>{kRecordB});
  }
  // A key that is no spelling of one.
  const std::string file = WriteRecords("keys.dsv", {kRecordB});
  // A hyphen is not one of the accepted separators, so the argument is refused as a whole, and the
  // message shows the form VID:PID.
  for (const char* command : {"add", "set", "remove"}) {
    SCOPED_TRACE(command);
    ExpectRefused({command, file, "0403-6001"}, "", {"\"0403-6001\" names no device", "VID:PID"});
  }
}

TEST_F(DsvTest, RemoveTakesSeveralKeysAndNamesThoseThatMatchNothing) {
  const std::vector<std::string> kRecords = {kRecordA, kRecordB, "046d_0825" + kZeros,
                                             "045e_0772" + kZeros};
  const std::string file = WriteRecords("remove.dsv", kRecords);
  // Two of the four keys do match, yet nothing is removed: a single unknown key refuses the whole
  // command. The message lists just the unmatched keys, written with an underscore whatever
  // spelling was typed.
  ExpectRefused({"remove", file, "AB12:cd34", "1111_2222", "046D0825", "9999:9999"}, "",
                {"has no device with the identity key 1111_2222, 9999_9999"});
  // Two arguments of which one is 4 bytes long are VID PID.
  ExpectRefused({"remove", file, "AB12:cd34", "0001"}, "", {"VID must be exactly 4 bytes"});
  // A VID alone is a usage error, as a missing argument is.
  const ProgramResult vidAlone = Dsv({"remove", file, "AB12:cd34", "0001", "0002"});
  EXPECT_EQ(vidAlone.exitCode, 2);
  EXPECT_NE(vidAlone.err.find("\"0001\" is a VID without its PID"), std::string::npos);
  // The keys are given in another order than the lines and in three spellings. The refused runs
  // above must have left the file whole for this to find each of them.
  ExpectSuccess(Dsv({"remove", file, "AB12:cd34", "045e_0772", "046D0825"}));
  EXPECT_EQ(Records(file), std::vector<std::string>{kRecordB});
}

TEST_F(DsvTest, SetChangesTheNamedFields) {
  // Fields that are not named keep their values: with --width 1920 the height of 480 and the
  // custom value of 2 remain. Changing the vid to "AB12" gives a key equal to the old one apart
  // from case, so the line being changed must not count as a duplicate of itself.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string record;
  } kCases[] = {
      {"one number", {"ab12:CD34", "--width", "1920"}, "ab12_CD34_1920_0480_01_00_02_00"},
      {"every number",
       {"AB12", "cd34", "--width=1", "--height=2", "--assist=3", "--sdk=4", "--custom=5",
        "--reserve=6"},
       "ab12_CD34_0001_0002_03_04_05_06"},
      {"a new vid and pid",
       {"ab12_CD34", "--vid", "0c45", "--pid", "6366"},
       "0c45_6366_0640_0480_01_00_02_00"},
      {"the key's own letters in other case",
       {"ab12CD34", "--vid", "AB12"},
       "AB12_CD34_0640_0480_01_00_02_00"},
      {"a Chinese vid",
       {"ab12:CD34", "--vid", "打开"},
       kOpenNarrow + "_CD34_0640_0480_01_00_02_00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteRecords("set.dsv", {kRecordB, kRecordA, "x"});
    std::vector<std::string> args{"set", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectSuccess(Dsv(args));
    // The changed record stands between two others, so this also shows that it keeps its place and
    // that "x", which is no normal record, passes through untouched.
    EXPECT_EQ(Records(file), (std::vector<std::string>{kRecordB, c.record, "x"}));
  }
}

TEST_F(DsvTest, SetRefusesAndWritesNothing) {
  const std::string file = WriteRecords("set.dsv", {kRecordA, kRecordB, "046d_0825_0000_00",
                                                    "045e_0772" + kZeros, "045E_0772" + kZeros});
  // Where several lines have the key, set refuses and does not pick one. A cut-off line is found
  // by its key but cannot be changed, since its fields are incomplete. "打开a" counts as 5 bytes,
  // two for each Chinese character and one for the letter.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string fragment;
  } kCases[] = {
      {"no line has the key",
       {"1111:2222", "--width", "1"},
       "has no device with the identity key 1111_2222"},
      {"several lines have it",
       {"045e:0772", "--width", "1"},
       "several devices with the identity key 045e_0772, on lines 4, 5"},
      {"not a normal record",
       {"046d:0825", "--width", "1"},
       "line 3 of " + file + " is not a normal record"},
      {"a new key another line has",
       {"0001:0002", "--vid", "AB12", "--pid", "cd34"},
       "line 1 of " + file + " already has the identity key AB12_cd34"},
      {"width above 9999",
       {"ab12:CD34", "--width", "10000"},
       "--width must be a whole number from 0 to 9999"},
      {"assist not a number", {"ab12:CD34", "--assist", "1x"}, "--assist must be a whole number"},
      {"vid of 3 bytes", {"ab12:CD34", "--vid", "ab1"}, "--vid must be exactly 4 bytes"},
      {"pid of 5 bytes", {"ab12:CD34", "--pid", "打开a"}, "--pid must be exactly 4 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"set", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectRefused(args, "", {c.fragment});
  }
}

TEST_F(DsvTest, SetWithNothingToChangeWritesNothing) {
  const std::string file = WriteRecords("set.dsv", {kRecordA});
  const std::map<std::string, std::string> before = Snapshot();
  // Naming no field is accepted, and so is naming values the record already has: 640 is stored as
  // 0640 and 01 equals the present assist. Both are a success and not a refusal, so a script may
  // repeat a set.
  ExpectSuccess(Dsv({"set", file, "ab12:CD34"}));
  ExpectSuccess(Dsv({"set", file, "ab12:CD34", "--width", "640", "--assist", "01"}));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DsvTest, CheckWithDuplicatesNamesTheFirstLineWithTheKey) {
  const struct {
    const char* name;
    std::vector<std::string> records;
    std::string report;
  } kCases[] = {
      {"no duplicates", {kRecordA, kRecordB}, ""},
      {"same key in other letter case",
       {kRecordA, kRecordB, "AB12_cd34" + kZeros},
       "3: same VID and PID as line 1\n"},
      {"three lines with one key",
       {kRecordB, kRecordA, kRecordB, kRecordB},
       "3: same VID and PID as line 1\n4: same VID and PID as line 1\n"},
      {"a short line with the key has it too",
       {kRecordA, "ab12_CD34_06"},
       "2: length 12, expected 31\n2: same VID and PID as line 1\n"},
      {"lines without a key are not compared",
       {"", "", "short", "short"},
       "1: length 0, expected 31\n2: length 0, expected 31\n3: length 5, expected 31\n"
       "3: byte 4 is not an underscore\n4: length 5, expected 31\n"
       "4: byte 4 is not an underscore\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteRecords("check.dsv", c.records);
    const ProgramResult result = Dsv({"check", "--duplicates", file});
    // What check finds is its result, not an error: the report goes to standard output and
    // standard error stays empty. That is why ExpectRefused, which wants the reverse, is not used
    // here.
    EXPECT_EQ(result.exitCode, c.report.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.report);
    EXPECT_EQ(result.err, "");
  }
  // Without the option, duplicates are no problem.
  ExpectSuccess(Dsv({"check", WriteRecords("check.dsv", {kRecordA, kRecordA})}));
}

TEST_F(DsvTest, DiffPrintsEachDifferenceAndExitsAsDiffDoes) {
  const std::string kC = "046d_0825_1920_1080_00_00_00_00";
  // Records with a key are matched by it, and only the fields that differ are shown, so the
  // unchanged height of 1080 is left out. Lines without a key are matched by their whole text, so
  // "short" and "shorter" are one removal and one addition, not a change. Removals are printed
  // last, and a mere change of order is one line.
  const struct {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::string out;
  } kCases[] = {
      {"the same", {kRecordA, kRecordB}, {kRecordA, kRecordB}, ""},
      {"added, changed, removed",
       {kRecordA, kRecordB, kC},
       {"0c45_6366" + kZeros, kRecordA, "046d_0825_1280_1080_02_00_00_00"},
       "+ 0c45_6366" + kZeros + "\n~ 046d_0825: width 1920 -> 1280, assist 00 -> 02\n- " +
           kRecordB + "\n"},
      {"only the order", {kRecordA, kRecordB}, {kRecordB, kRecordA}, "order differs\n"},
      {"lines that are not records, by whole text",
       {"short", kRecordA},
       {kRecordA, "shorter"},
       "+ shorter\n- short\n"},
      {"a Chinese vid, converted",
       {},
       {kOpenNarrow + "_0001" + kZeros},
       "+ 打开_0001" + kZeros + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result =
        Dsv({"diff", WriteRecords("a.dsv", c.a), WriteRecords("b.dsv", c.b)});
    // Status 0 means the lists are the same and 1 that they differ, as with the diff utility, so a
    // script can tell without reading the output.
    EXPECT_EQ(result.exitCode, c.out.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(DsvTest, DiffWithNamesAndItsTrouble) {
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS",
                                           WriteBytes("usb.ids", kUsbIdsDatabase));
  const std::string a = WriteRecords("a.dsv", {"0403_6001" + kZeros});
  const std::string b = WriteRecords("b.dsv", {"0403_6001_0000_0000_01_00_00_00"});
  const ProgramResult named = Dsv({"diff", "--names", a, b});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.out, "~ 0403_6001: assist 00 -> 01\tAT&T\tUSB->COM <bridge>\n");

  // For diff, status 1 already means that the lists differ, so trouble has to be 2: a missing
  // file, a malformed key and bytes that do not convert. The other file commands report such
  // failures with 1.
  const ProgramResult missing = Dsv({"diff", a, Path("missing.dsv")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("打开文件失败: " + Path("missing.dsv")), std::string::npos);
  EXPECT_EQ(Dsv({"diff", a, b}, "", "not-a-key").exitCode, 2);
  const std::string odd = WriteRecords("odd.dsv", {"ab\x81"});
  EXPECT_EQ(Dsv({"diff", a, odd}).exitCode, 2);
  // With --raw the lone lead byte is no obstacle. The lists are compared, the status goes back to
  // 1, and the byte is printed as it is stored.
  const ProgramResult raw = Dsv({"diff", "--raw", a, odd});
  EXPECT_EQ(raw.exitCode, 1);
  EXPECT_EQ(raw.out, "+ ab\x81\n- 0403_6001" + kZeros + "\n");
}

TEST_F(DsvTest, MergeSavesTheMergedListOrWritesNothing) {
  const std::string k1 = "0001_0001" + kZeros;
  const std::string k2 = "0002_0002" + kZeros;
  const std::string k1w = "0001_0001_1920_1080_00_00_00_00";
  const std::string k2a = "0002_0002_0000_0000_05_00_00_00";
  // Ours changes the size of the first device, and theirs changes the assist value of the second
  // and adds a third. No device is changed on both sides, so the merged list takes each change.
  const std::string base = WriteRecords("base.dsv", {k1, k2});
  const std::string ours = WriteRecords("ours.dsv", {k1w, k2});
  const std::string theirs = WriteRecords("theirs.dsv", {k1, k2a, kRecordA});

  // The run with -o comes first because it must leave ours.dsv alone, which is checked after it.
  // Without -o the merged list replaces ours.dsv, so the second run uses up that file.
  ExpectSuccess(Dsv({"merge", base, ours, theirs, "-o", Path("out.dsv")}));
  EXPECT_EQ(Records(Path("out.dsv")), (std::vector<std::string>{k1w, k2a, kRecordA}));
  EXPECT_EQ(Records(ours), (std::vector<std::string>{k1w, k2}));
  ExpectSuccess(Dsv({"merge", base, ours, theirs}));
  EXPECT_EQ(Records(ours), (std::vector<std::string>{k1w, k2a, kRecordA}));

  // The first four cases are conflicts, where both sides did something different to one key
  // against the base of k1 and k2. The last two fail earlier, because devices are matched by key:
  // a line that is no normal record, or a key that occurs twice in one list, cannot be matched.
  const struct {
    const char* name;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    std::string message;
  } kRefused[] = {
      {"changed differently",
       {k1w, k2},
       {"0001_0001_0001_0001_00_00_00_00", k2},
       "dsv: conflict: 0001_0001 changed on both sides: ours " + k1w +
           ", theirs 0001_0001_0001_0001_00_00_00_00\n"},
      {"changed and removed",
       {k1w, k2},
       {k2},
       "dsv: conflict: 0001_0001 changed in ours to " + k1w + ", removed in theirs\n"},
      {"removed and changed",
       {k2},
       {k1w, k2},
       "dsv: conflict: 0001_0001 removed in ours, changed in theirs to " + k1w + "\n"},
      {"added differently",
       {k1, k2, kRecordA},
       {k1, k2, "ab12_CD34" + kZeros},
       "dsv: conflict: ab12_CD34 added on both sides: ours " + kRecordA + ", theirs ab12_CD34" +
           kZeros + "\n"},
      {"not a normal record", {k1, k2, "short"}, {k1, k2}, "line 3 is not a normal record"},
      {"a repeated key",
       {k1, k2, "0002_0002_0000_0000_01_00_00_00"},
       {k1, k2},
       "line 3 has the same VID and PID as line 2"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    const std::string o = WriteRecords("ours.dsv", c.ours);
    const std::string t = WriteRecords("theirs.dsv", c.theirs);
    ExpectRefused({"merge", base, o, t}, "", {c.message});
  }
  const std::string three = WriteRecords("three.dsv", {k1, k2, kRecordB});
  // Both sides hold the same three devices as the base and changed nothing but their order, each
  // in its own way. Ours starts with 0002_0002 and theirs with 0001_0002, so they already disagree
  // at place 1, where the message points.
  ExpectRefused({"merge", three, WriteRecords("ours.dsv", {k2, k1, kRecordB}),
                 WriteRecords("theirs.dsv", {kRecordB, k1, k2})},
                "",
                {"dsv: conflict: the devices are reordered differently on both sides: at place "
                 "1 of the devices all three have, ours has 0002_0002, theirs 0001_0002\n"});
}

TEST_F(DsvTest, SortPutsLinesInTheProgramsOrder) {
  const std::string file =
      WriteRecords("sort.dsv", {"ab12" + kZeros, kOpenNarrow + kZeros, "AB12" + kZeros, "ab1",
                                "Ab12" + kZeros, "0001" + kZeros});
  ExpectSuccess(Dsv({"sort", file}));
  // The expected order is that of the byte values, taken as unsigned. Capitals come before small
  // letters, "ab1" before the longer line that begins with it, and the Chinese line last, because
  // its first byte is 0xB4; read as a signed char it would come first.
  EXPECT_EQ(Records(file),
            (std::vector<std::string>{"0001" + kZeros, "AB12" + kZeros, "Ab12" + kZeros, "ab1",
                                      "ab12" + kZeros, kOpenNarrow + kZeros}));
}

TEST_F(DsvTest, CheckReportsEachWayALineIsNotANormalRecord) {
  // Bytes are counted from 0, which puts the underscores at 4, 9, 14, 19, 22, 25 and 28. A number
  // field may hold digits only, so signs, blanks and hexadecimal letters fail. A field that is cut
  // short is judged by the bytes it has: "06" passes and "0x" does not, while the length is
  // reported in both cases.
  const struct {
    const char* name;
    std::string record;
    std::string report;
  } kCases[] = {
      {"normal record", kRecordA, ""},
      {"ids hold any bytes", kOpenNarrow + "_!@#$" + kZeros, ""},
      {"one byte short", "ab12_CD34_0640_0480_01_00_02_0", "2: length 30, expected 31\n"},
      {"empty", "", "2: length 0, expected 31\n"},
      {"separator between vid and pid", "ab12-CD34_0640_0480_01_00_02_00",
       "2: byte 4 is not an underscore\n"},
      {"separator before width", "ab12_CD34-0640_0480_01_00_02_00",
       "2: byte 9 is not an underscore\n"},
      {"separator before reserve", "ab12_CD34_0640_0480_01_00_02000",
       "2: byte 28 is not an underscore\n"},
      {"width with a minus sign", "ab12_CD34_-005_0480_01_00_02_00", "2: width is not a number\n"},
      {"height with a letter", "ab12_CD34_0640_04a0_01_00_02_00", "2: height is not a number\n"},
      {"assist with a blank", "ab12_CD34_0640_0480_ 1_00_02_00", "2: assist is not a number\n"},
      {"sdk in hexadecimal", "ab12_CD34_0640_0480_01_0f_02_00", "2: sdk is not a number\n"},
      {"custom with a plus sign", "ab12_CD34_0640_0480_01_00_+2_00", "2: custom is not a number\n"},
      {"reserve with a double-byte character", "ab12_CD34_0640_0480_01_00_02_\xB0\xA1",
       "2: reserve is not a number\n"},
      {"several problems, in byte order", "ab12_CD34_0640-0480_0a_00_02_0",
       "2: length 30, expected 31\n2: byte 14 is not an underscore\n2: assist is not a number\n"},
      {"cut inside a field after digits", "ab12_CD34_06", "2: length 12, expected 31\n"},
      {"cut inside a field after a letter", "ab12_CD34_0x",
       "2: length 12, expected 31\n2: width is not a number\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The record under test comes second, behind a normal one, which is why the reports begin with
    // "2:" and why a wrong line count would show.
    const std::string file = WriteRecords("check.dsv", {kRecordB, c.record});
    const std::string before = ReadBytes(file);
    const ProgramResult result = Dsv({"check", file});
    EXPECT_EQ(result.exitCode, c.report.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.report);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(file), before);
  }
}

TEST_F(DsvTest, DecipherWritesThePlainImage) {
  const std::string file = WriteRecords("image.dsv", {kRecordA, "x"});
  const ProgramResult result = Dsv({"decipher", file});
  ExpectSuccess(result);
  // Spells out the layout: the signature, then one slot of 31 bytes for each record, filled up
  // with zero bytes. kRecordA fills its slot with no terminator, and "x" is followed by 30 zeros.
  EXPECT_EQ(result.out, std::string(kCurrentSignature) + kRecordA + "x" + std::string(30, '\0'));
}

TEST_F(DsvTest, SaveThenDecipherKeepsALoneFinalCarriageReturn) {
  const std::string file = Path("cr.dsv");
  ExpectSuccess(Dsv({"save", file}, "ab12\r"));
  const ProgramResult result = Dsv({"decipher", "--raw", file});
  ExpectSuccess(result);
  // The 5 bytes of "ab12\r" leave 26 zeros in the slot of 31. The image is looked at through
  // decipher because list refuses a record that ends in a carriage return.
  EXPECT_EQ(result.out, std::string(kCurrentSignature) + "ab12\r" + std::string(26, '\0'));
}

TEST_F(DsvTest, EncipherThenDecipherKeepsAnyBytesOfAnyLength) {
  // Most of these lengths fail the length rule of a device-list file.
  for (const std::size_t length : {0, 1, 17, 19, 52, 256, 1000}) {
    SCOPED_TRACE(length);
    const std::string bytes = ArbitraryBytes(length);
    const std::string file = Path("repair.dsv");
    ExpectSuccess(Dsv({"encipher", file}, bytes));
    // encipher adds nothing to its input, neither signature nor padding, so the file must equal
    // the enciphered bytes alone. With decipher as its inverse, an image can be taken out, altered
    // and put back even when it is no valid device list. Length 0 has to work as well.
    EXPECT_EQ(ReadBytes(file), Enciphered(bytes, kKey));
    const ProgramResult result = Dsv({"decipher", "--raw", file});
    ExpectSuccess(result);
    EXPECT_EQ(result.out, bytes);
  }
}

TEST_F(DsvTest, LoadFailuresGiveTheEditorsMessageTheFileAndTheReason) {
  // A directory can be named like a file but not read as one, so this covers a failure other than
  // a missing name.
  fs::create_directory(Path("folder.dsv"));
  // The 17 bytes fail on their length, before their content matters. The 51 bytes have an
  // acceptable length but decipher to something without a known signature. A wrong key looks just
  // the same, which is why that message asks about the setting.
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } kFiles[] = {
      {"missing file", Path("missing.dsv"),
       "打开文件失败: " + Path("missing.dsv") + ": No such file or directory\n"},
      {"a directory", Path("folder.dsv"),
       "打开文件失败: " + Path("folder.dsv") + ": Is a directory\n"},
      {"bad length", WriteBytes("short.dsv", ArbitraryBytes(17)),
       "文件长度不正确: " + Path("short.dsv") + "\n"},
      {"bad format", WriteBytes("garbage.dsv", Enciphered(ArbitraryBytes(51), kKey)),
       "文件格式不正确: " + Path("garbage.dsv") +
           " (was it written under another DEVICESIEVE_FILE_KEY?)\n"},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    // The arguments beside the file are valid for each command, so the load is the only thing that
    // can fail. Commands that would write are included to show that they stop before they create
    // or change a file.
    const std::vector<std::string> kCommands[] = {
        {"list", f.file},
        {"check", f.file},
        {"sort", f.file},
        {"add", f.file, "ab12", "0001"},
        {"remove", f.file, "ab12", "0001"},
        {"set", f.file, "ab12:0001", "--width", "1"},
        {"convert", f.file, Path("converted.dsv")},
        {"merge", f.file, f.file, f.file},
    };
    for (const std::vector<std::string>& command : kCommands) {
      SCOPED_TRACE(command[0]);
      // No fragments are passed because the next check compares the whole message, which must be
      // the same whichever command met the failure.
      const ProgramResult result = ExpectRefused(command, "", {});
      EXPECT_EQ(result.err, "dsv: " + f.message);
    }
  }
  // The raw image has no length rule or signature; only opening can fail.
  ExpectRefused({"decipher", Path("missing.dsv")}, "", {"打开文件失败", "No such file"});
  ExpectRefused({"decipher", Path("folder.dsv")}, "", {"打开文件失败", "Is a directory"});
}

TEST_F(DsvTest, SaveFailuresGiveTheEditorsMessageTheFileAndTheReason) {
  const std::string good = WriteRecords("good.dsv", {kRecordA});
  const std::string unreachable = Path("no-such-folder/out.dsv");
  const std::string message = "创建文件失败: " + unreachable + ": No such file or directory";
  // Each of these commands has valid input and gets as far as writing; the merge of three equal
  // lists, for instance, has no conflict. The missing parent folder must be reported and not
  // created, which the snapshots in ExpectRefused would show.
  ExpectRefused({"save", unreachable}, "a\n", {message});
  ExpectRefused({"convert", good, unreachable}, "", {message});
  ExpectRefused({"encipher", unreachable}, "abc", {message});
  ExpectRefused({"merge", good, good, good, "-o", unreachable}, "", {message});
  fs::create_directory(Path("folder.dsv"));
  ExpectRefused({"save", Path("folder.dsv")}, "a\n", {Path("folder.dsv") + ": Is a directory"});
}

#ifndef _WIN32
// Going over the file-size limit ends a save with its message instead of ending
// dsv part-way, and leaves no temporary file.
TEST_F(DsvTest, SaveOverTheFileSizeLimitFailsAndKeepsThePreviousFile) {
  const std::string file = WriteRecords("old.dsv", {kRecordA});
  const std::map<std::string, std::string> before = Snapshot();

  // One block of 512 bytes is less than the new image.
  const ProgramResult result =
      RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" encipher \"$1\"", DSV_PROGRAM, file},
                 std::string(4000, 'x'), kKeyHex);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("保存失败"), std::string::npos) << result.err;
  // The snapshot covers the old list and also any temporary file, so a partly written image may
  // stay neither in its place nor beside it.
  EXPECT_EQ(Snapshot(), before);
}
#endif

TEST_F(DsvTest, BytesThatDoNotConvertAreRefusedWithoutRaw) {
  // Line 2 ends in a lone lead byte; nothing is printed, not even line 1.
  const std::string file = WriteRecords("odd.dsv", {kRecordA, "ab\x81", kRecordB});
  ExpectRefused({"list", file}, "", {"line 2 does not convert", "--raw"});
  // Without the tag character the PID would name the first record.
  ExpectRefused({"remove", file, "ab12", "CD34\xF3\xA0\x80\x81"}, "", {"PID", "--raw"});
  if (kArgumentsAreBytes) {
    ExpectRefused({"add", file, "ab13", "\xFF\xFE\xFD\xFC"}, "", {"PID", "--raw"});
    ExpectRefused({"remove", file, "\xB4\xF2\xBF", "0001"}, "", {"VID", "--raw"});
  }
}

TEST_F(DsvTest, RawPassesRecordBytesThroughBothWays) {
  std::vector<std::string> records = {
      "ab\x81",  // a lone lead byte at the end
      "\x80\x81\xFE\xFF",
      "\x81\x30\x81\x30",  // not code page 936 at all
      "a\rb",
      "",
  };
  // Every byte from 0x80 to 0xFF, in slots of 31.
  std::string high;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    high.push_back(static_cast<char>(byte));
  }
  // The 128 bytes fall into four full slots of 31 and a last one of 4, as substr stops at the end
  // of the string. None of them is a line feed or a carriage return, so the lines split again in
  // the same places.
  for (std::size_t at = 0; at < high.size(); at += kCurrentSlotSize) {
    records.push_back(high.substr(at, kCurrentSlotSize));
  }
  std::string lines;
  for (const std::string& record : records) {
    lines.append(record).append("\n");
  }
  const std::string file = Path("raw.dsv");
  // --raw stands before the command here and after it in the next run, and both places must work.
  ExpectSuccess(Dsv({"--raw", "save", file}, lines));
  EXPECT_EQ(Records(file), records);
  const ProgramResult listed = Dsv({"list", "--raw", file});
  ExpectSuccess(listed);
  EXPECT_EQ(listed.out, lines);

  if (!kArgumentsAreBytes) {
    return;
  }
  // Four bytes that are not valid UTF-8, so this part runs only where arguments reach the program
  // as plain bytes. The length rule still holds with --raw, and here it counts the bytes as given.
  const std::string vid = "\x81\xFF\x80\xFE";
  ExpectSuccess(Dsv({"--raw", "add", file, vid, "\x81\x81\x81\x81", "--sdk", "5"}));
  EXPECT_EQ(Records(file).back(), vid + "_\x81\x81\x81\x81_0000_0000_00_05_00_00");
  ExpectSuccess(Dsv({"remove", "--raw", file, vid, "\x81\x81\x81\x81"}));
  // Removing the added record must bring back exactly the earlier list, so no other line of high
  // bytes may have been taken for the same key.
  EXPECT_EQ(Records(file), records);
}

// On Windows the names must not pass through the ANSI code page, code page 936,
// which lacks most of these characters.
TEST_F(DsvTest, FileNamesKeepEveryCharacter) {
  // The name mixes Chinese, an emoji and a Latin letter with a double acute, so no single older
  // code page holds it whole. It is built from UTF-8 as an fs::path, and the library reads it
  // through that path, independently of how dsv took the name.
  const fs::path saved = dir_ / fs::path(u8"设备-\U0001F600-ő.dsv");
  ExpectSuccess(Dsv({"save", Utf8(saved)}, kRecordA + "\n"));
  EXPECT_EQ(Records(saved), std::vector<std::string>{kRecordA});

  const ProgramResult listed = Dsv({"list", Utf8(saved)});
  ExpectSuccess(listed);
  EXPECT_EQ(listed.out, kRecordA + "\n");

  const fs::path converted = dir_ / fs::path(u8"列表-ő-\U0001F600.dsv");
  ExpectSuccess(Dsv({"convert", Utf8(saved), Utf8(converted)}));
  EXPECT_EQ(Records(converted), std::vector<std::string>{kRecordA});

  const fs::path missing = dir_ / fs::path(u8"\U0001F600.dsv");
  // The name must also survive in the error message, which gives it as UTF-8.
  ExpectRefused({"list", Utf8(missing)}, "", {"打开文件失败: " + Utf8(missing)});
}

TEST_F(DsvTest, UsageErrorsExitWithTwo) {
  const std::string file = WriteRecords("list.dsv", {kRecordA});
  // These are mistakes in the shape of the command line: no command, an unknown one, too few or
  // too many arguments, an unknown option, or an option without its value. The list file exists
  // and is valid, so nothing but the arguments can be the cause.
  const std::vector<std::string> kCases[] = {
      {},
      {"frobnicate", file},
      {"list"},
      {"list", file, "extra"},
      {"convert", file},
      {"add", file, "ab13"},
      {"add", file, "ab13", "0001", "extra"},
      {"add", file, "ab13", "0001", "--colour", "red"},
      {"remove", file},
      {"remove", file, "ab13"},
      {"set", file},
      {"set", file, "ab13", "--vid"},
      {"diff", file},
      {"merge", file, file},
      {"add", file, "ab13", "0001", "--width"},
      {"--nothing", "list", file},
  };
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Taken inside the loop so that a change is put down to the command line that made it.
    const std::map<std::string, std::string> before = Snapshot();
    const ProgramResult result = Dsv(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(DsvTest, AnUnknownCommandIsNamed) {
  // The first element names its type because the type of the whole list is deduced from it; the
  // bare braces after it could not be deduced alone. That second case has a global option in
  // front, and the message must still name the command and not the option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"frobnicate", "a.dsv"}, {"--raw", "frobnicate"}}) {
    const ProgramResult result = Dsv(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "dsv: unknown command \"frobnicate\" (see dsv --help)\n");
  }
}

TEST_F(DsvTest, HelpAndVersionNeedNoFileKey) {
  // A version or help request must be answered even when the setting is unusable, since the help
  // text is where a user reads about DEVICESIEVE_FILE_KEY.
  const ProgramResult version = Dsv({"--version"}, "", "malformed");
  ExpectSuccess(version);
  EXPECT_EQ(version.out, "dsv " DEVICESIEVE_VERSION "\n");

  const ProgramResult help = Dsv({"--help"}, "", "malformed");
  ExpectSuccess(help);
  for (const char* word :
       {"list", "save", "convert", "add", "remove", "sort", "check", "decipher", "encipher",
        "names", "set", "diff", "merge", "--raw", "DEVICESIEVE_FILE_KEY", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const ProgramResult addHelp = Dsv({"add", "--help"});
  ExpectSuccess(addHelp);
  EXPECT_NE(addHelp.out.find("dsv add [OPTIONS] FILE VID [PID]"), std::string::npos);
  EXPECT_NE(addHelp.out.find("--reserve"), std::string::npos);
}

TEST_F(DsvTest, MalformedFileKeyFailsWithoutWriting) {
  const std::string file = WriteRecords("list.dsv", {kRecordA});
  const std::string kMalformed = "0011-not-a-key";
  const std::vector<std::string> kCommands[] = {
      {"list", file},
      {"save", Path("new.dsv")},
      {"add", file, "ab13", "0001"},
      {"encipher", file},
  };
  for (const std::vector<std::string>& command : kCommands) {
    SCOPED_TRACE(command[0]);
    // The input "a\n" matters only to the commands that read standard input, such as save, which
    // could otherwise succeed. The fragment is the name of the setting, so the user learns which
    // value to correct.
    const ProgramResult result =
        ExpectRefused(command, "a\n", {"DEVICESIEVE_FILE_KEY"}, kMalformed);
    // The setting holds a key, and error messages often end up in logs, so the message may name
    // the setting but must not repeat its value.
    EXPECT_EQ(result.err.find(kMalformed), std::string::npos) << "the key value was printed";
  }
}

TEST_F(DsvTest, FileKeyComesFromTheSetting) {
  const std::string file = WriteRecords("list.dsv", {kRecordA});
  // This key is well formed, so it is accepted and the file is opened. Under it the image
  // deciphers to bytes without a known signature, so the failure appears as a wrong format, with
  // the setting named as a possible cause.
  ExpectRefused({"list", file}, "", {"文件格式不正确", "DEVICESIEVE_FILE_KEY"}, "ffffffffffffffff");

  // Unset, the build's default key is used.
  const std::string byDefault = WriteBytes(
      "default.dsv", CurrentImage({kRecordB}, *ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY)));
  // std::nullopt leaves the setting out of the child's environment. Reading a file that was
  // enciphered under the default key shows that the program and the test were built with the same
  // one.
  const ProgramResult result = Dsv({"list", byDefault}, "", std::nullopt);
  ExpectSuccess(result);
  EXPECT_EQ(result.out, kRecordB + "\n");
}

}  // namespace
}  // namespace devicesieve
