// dsv export and dsv import, run as child processes on files in a fresh
// directory per test: what they write, what they refuse and that a refusal
// writes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/cli/run_program.h"
#include "tests/ui/scoped_environment.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Tests run the real program through Dsv and check its output, exit status and the files it
// leaves. List files are made with SaveDeviceListFile and read back with LoadDeviceListFile, so
// the program and the library must agree on the format and on the key: this text goes to the child
// process and, parsed as kKey, to the library calls. Export output is compared byte for byte,
// import results as lists of records. Commands that must fail go through ExpectRefused, which
// compares the whole test directory before and after the run.
constexpr const char* kKeyHex = "00112233a4b5c6d7";
// Dereferenced without a check during static initialization, so kKeyHex must stay a text that
// ParseFileKey accepts.
const FileKey kKey = *ParseFileKey(kKeyHex);

// A record pads its numbers with zeros, four digits for the sizes and two for the rest, while the
// exchange formats drop the padding: 0720 here is 720 in kCsv and 02 is 2.
const std::string kRecordA = "046d_0825_1280_0720_02_00_01_00";
// The mixed letter case is deliberate test data: ab12 and CD34 must come through export and import
// as they are, neither raised nor lowered.
const std::string kRecordB = "ab12_CD34_0640_0480_01_00_02_00";
// "打开" in code page 936 as the vid: two characters, four bytes.
const std::string kOpenNarrow = "\xB4\xF2\xBF\xAA";
// Built from kOpenNarrow at start-up, so it must stay below it: constants in one source file are
// initialized in the order they are defined.
const std::string kRecordChinese = kOpenNarrow + "_0001_0000_0000_00_00_00_00";
const std::string kHeader = "vid,pid,width,height,assist,sdk,custom,reserve\r\n";
// The third row holds the vid as UTF-8, six bytes in place of the four in the record, so this
// literal must be compiled as UTF-8.
const std::string kCsv = kHeader +
                         "046d,0825,1280,720,2,0,1,0\r\n"
                         "ab12,CD34,640,480,1,0,2,0\r\n"
                         "打开,0001,0,0,0,0,0,0\r\n";

class DsvExchangeTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters in place, so the pattern has to be a
    // mutable string and dir_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "devicesieve-exchange-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  // Saves the lines as given without checking their form, which lets tests store "not a record" or
  // "046d_0825". A failed save is reported with EXPECT because a fatal assertion cannot be used in
  // a function that returns a value.
  std::string WriteRecords(std::string_view name, const std::vector<std::string>& records) const {
    EXPECT_EQ(SaveDeviceListFile(Path(name), records, kKey), SaveOutcome::Saved);
    return Path(name);
  }

  // Copies the loaded records into a vector so that a test can compare content and order with a
  // plain list in one step.
  static std::vector<std::string> Records(const fs::path& path) {
    LoadResult result = LoadDeviceListFile(path, kKey);
    EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
    return {result.records.begin(), result.records.end()};
  }

  // Binary mode and stream buffer iterators keep white space and line ends, so two equal results
  // mean equal bytes.
  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Maps full path to content, so a file that was created, removed, renamed or edited makes two
  // snapshots differ, and so does a temporary file left behind.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
      files[entry.path().string()] = ReadBytes(entry.path());
    }
    return files;
  }

  static ProgramResult Dsv(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(DSV_PROGRAM, args, input, kKeyHex);
  }

  // A command that must fail with the status: every fragment in its message,
  // nothing on standard output and no file changed.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& fragments, int status = 1) const {
    // Has to be taken before the command runs, or a change made by it would appear on both sides
    // of the comparison.
    const std::map<std::string, std::string> before = Snapshot();
    const ProgramResult result = Dsv(args, input);
    EXPECT_EQ(result.exitCode, status);
    // Also rules out partial output, such as an export that prints its good records before it
    // meets the bad one.
    EXPECT_EQ(result.out, "");
    for (const std::string& fragment : fragments) {
      EXPECT_NE(result.err.find(fragment), std::string::npos)
          << "missing \"" << fragment << "\" in: " << result.err;
    }
    EXPECT_EQ(Snapshot(), before) << "a failed command changed the files";
  }

  fs::path dir_;
};

// Standard error must be empty too, so a command that exits with 0 but prints a warning fails the
// test.
void ExpectSuccess(const ProgramResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

// The same file serves all the cases, since export only reads it. In the JSON case vid and pid are
// strings and the other six values are numbers, so 0825 keeps its leading zero while 0720 becomes
// 720. In the code page 936 case the Chinese vid comes out as the four bytes the record holds.
TEST_F(DsvExchangeTest, ExportWritesEachFormat) {
  const std::string file = WriteRecords("list.dsv", {kRecordA, kRecordB, kRecordChinese});
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string out;
  } kCases[] = {
      {"CSV in UTF-8", {"--format", "csv"}, kCsv},
      {"CSV with a byte-order mark", {"--format", "csv", "--bom"}, "\xEF\xBB\xBF" + kCsv},
      {"CSV in code page 936",
       {"--format", "csv", "--encoding", "cp936"},
       kHeader + "046d,0825,1280,720,2,0,1,0\r\nab12,CD34,640,480,1,0,2,0\r\n" + kOpenNarrow +
           ",0001,0,0,0,0,0,0\r\n"},
      {"JSON",
       {"--format", "json"},
       "[\n"
       "  {\"vid\": \"046d\", \"pid\": \"0825\", \"width\": 1280, \"height\": 720, \"assist\": 2, "
       "\"sdk\": 0, \"custom\": 1, \"reserve\": 0},\n"
       "  {\"vid\": \"ab12\", \"pid\": \"CD34\", \"width\": 640, \"height\": 480, \"assist\": 1, "
       "\"sdk\": 0, \"custom\": 2, \"reserve\": 0},\n"
       "  {\"vid\": \"打开\", \"pid\": \"0001\", \"width\": 0, \"height\": 0, \"assist\": 0, "
       "\"sdk\": 0, \"custom\": 0, \"reserve\": 0}\n"
       "]\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"export", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult result = Dsv(args);
    ExpectSuccess(result);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(DsvExchangeTest, ExportWithNamesAddsTheDatabaseNames) {
  // The temporary stream is closed at the end of this statement, so the database is complete on
  // disk before the program starts.
  std::ofstream(Path("usb.ids"), std::ios::binary) << "046d  Logitech, Inc.\n\t0825  Webcam C270\n";
  // Must stay in scope until Dsv has returned, because the program finds the database through this
  // variable.
  const ScopedEnvironmentVariable database("DEVICESIEVE_USB_IDS", Path("usb.ids"));
  const std::string file = WriteRecords("list.dsv", {kRecordA, kRecordB});
  const ProgramResult result = Dsv({"export", file, "--format", "csv", "--names"});
  ExpectSuccess(result);
  // A vendor name with a comma is quoted. The second camera is not in the database, so its two
  // name columns are empty and the row ends in two commas; the row still has ten fields.
  EXPECT_EQ(result.out,
            "vid,pid,width,height,assist,sdk,custom,reserve,vendor,product\r\n"
            "046d,0825,1280,720,2,0,1,0,\"Logitech, Inc.\",Webcam C270\r\n"
            "ab12,CD34,640,480,1,0,2,0,,\r\n");
}

TEST_F(DsvExchangeTest, ImportReplacesOrCreatesTheFileAndExportGivesItBack) {
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kCases[] = {
      {"CSV", {"--format", "csv"}},
      {"CSV with a byte-order mark", {"--format", "csv", "--bom"}},
      {"CSV in code page 936", {"--format", "csv", "--encoding", "cp936"}},
      {"JSON", {"--format", "json"}},
  };
  const std::string original = WriteRecords("original.dsv", {kRecordA, kRecordB, kRecordChinese});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> exportArgs = {"export", original};
    exportArgs.insert(exportArgs.end(), c.options.begin(), c.options.end());
    const ProgramResult exported = Dsv(exportArgs);
    ExpectSuccess(exported);
    std::vector<std::string> importOptions;
    for (const std::string& option : c.options) {
      // Import refuses --bom as a usage error, so the option is left out here and import has to
      // recognize the mark in the input by itself.
      if (option != "--bom") {
        importOptions.push_back(option);
      }
    }
    // Once into a file that does not exist, once over one with other records.
    const std::string replaced = WriteRecords("replaced.dsv", {kRecordB, "not a record"});
    for (const std::string& file : {Path("new.dsv"), replaced}) {
      // The case before leaves new.dsv behind, so without this only the first case would test
      // import into a missing file.
      fs::remove(Path("new.dsv"));
      std::vector<std::string> importArgs = {"import", file};
      importArgs.insert(importArgs.end(), importOptions.begin(), importOptions.end());
      ExpectSuccess(Dsv(importArgs, exported.out));
      // The list that comes back must match in order, letter case and zero padding, and nothing of
      // the replaced records may remain.
      EXPECT_EQ(Records(file), (std::vector<std::string>{kRecordA, kRecordB, kRecordChinese}));
    }
  }
}

TEST_F(DsvExchangeTest, ImportReadsSpreadsheetCsv) {
  // All three inputs describe this one camera. In the reordered one, values are matched to fields
  // by the header: 0,1,0,2,720,1280 are reserve, custom, sdk, assist, height and width, and they
  // become 1280_0720_02_00_01_00.
  const std::string kExpected = "046d_0825_1280_0720_02_00_01_00";
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> options;
  } kCases[] = {
      {"byte-order mark and CRLF", "\xEF\xBB\xBF" + kHeader + "046d,0825,1280,720,2,0,1,0\r\n", {}},
      {"LF, quoted fields, columns reordered, names ignored",
       "vendor,product,reserve,custom,sdk,assist,height,width,pid,vid\n"
       "\"Logitech, Inc.\",\"Cam \"\"HD\"\"\",0,1,0,2,720,1280,\"0825\",046d\n",
       {}},
      {"code page 936", kHeader + "046d,0825,1280,720,2,0,1,0\r\n", {"--encoding", "cp936"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // One path for all the cases: the first creates the file and the later ones replace it.
    const std::string file = Path("sheet.dsv");
    std::vector<std::string> args = {"import", file, "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ExpectSuccess(Dsv(args, c.input));
    EXPECT_EQ(Records(file), std::vector<std::string>{kExpected});
  }
  // Chinese spreadsheet programs write code page 936 bytes.
  ExpectSuccess(Dsv({"import", Path("cn.dsv"), "--format", "csv", "--encoding", "cp936"},
                    kHeader + kOpenNarrow + ",0001,0,0,0,0,0,0\r\n"));
  EXPECT_EQ(Records(Path("cn.dsv")), std::vector<std::string>{kRecordChinese});
}

TEST_F(DsvExchangeTest, ImportRefusesTheFirstProblemWithAHintAndWritesNothing) {
  // Holds a record that appears in none of the inputs, so an import that went through by mistake
  // would show as a changed file.
  const std::string file = WriteRecords("list.dsv", {kRecordB});
  const struct {
    const char* name;
    std::string format;
    std::string input;
    // Each fragment must occur somewhere in the message; their order is not checked. Rows are
    // counted with the header as row 1, so the second camera is row 3, and JSON objects are
    // counted from 1. The limits are tested closely: 10000 is one above the largest width, and 1e3
    // is refused for its notation although its value, 1000, would be in range.
    std::vector<std::string> fragments;
  } kCases[] = {
      {"not UTF-8",
       "csv",
       kHeader + kOpenNarrow + ",0001,0,0,0,0,0,0\r\n",
       {"row 2, column vid", "not UTF-8", "--encoding cp936"}},
      {"semicolons",
       "csv",
       "vid;pid;width;height;assist;sdk;custom;reserve\r\n",
       {"row 1", "';'", "list separator"}},
      {"leading zeros dropped",
       "csv",
       kHeader + "046d,0825,1,1,1,1,1,1\r\n46d,825,1,1,1,1,1,1\r\n",
       {"row 3, column vid", "\"46d\" is 3", "leading zeros", "as text"}},
      {"number out of range",
       "csv",
       kHeader + "046d,0825,10000,1,1,1,1,1\r\n",
       {"row 2, column width", "0 to 9999", "\"10000\""}},
      {"same identity key",
       "csv",
       kHeader + "046d,0825,1,1,1,1,1,1\r\n046D,0825,1,1,1,1,1,1\r\n",
       {"row 3: same VID and PID as row 2"}},
      {"fields missing", "csv", kHeader + "046d,0825,1,1\r\n", {"row 2 has 4 fields", "8"}},
      {"unknown column",
       "csv",
       "vid,pid,width,height,assist,sdk,custom,reserve,note\r\n",
       {"unknown column \"note\""}},
      {"empty input", "csv", "", {"empty", "header"}},
      {"JSON unknown key",
       "json",
       R"([{"vid": "046d", "colour": 1}])",
       {"object 1", "unknown key \"colour\""}},
      {"JSON repeated key",
       "json",
       R"([{"vid": "046d", "vid": "046d"}])",
       {"object 1", "vid", "twice"}},
      {"JSON exponent",
       "json",
       R"([{"vid": "046d", "pid": "0825", "width": 1e3}])",
       {"object 1, key width", "1e3"}},
      {"JSON decimal point",
       "json",
       R"([{"vid": "046d", "pid": "0825", "assist": 1.0}])",
       {"object 1, key assist", "1.0"}},
      {"JSON syntax", "json", "[{", {"JSON"}},
      {"JSON not an array", "json", "{}", {"array of objects"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRefused({"import", file, "--format", c.format}, c.input, c.fragments);
    // The same input for a file that does not exist: the snapshot then shows that the refusal did
    // not create it.
    ExpectRefused({"import", Path("missing.dsv"), "--format", c.format}, c.input, c.fragments);
  }
}

TEST_F(DsvExchangeTest, ExportRefusesALineThatIsNotANormalRecord) {
  const std::string file = WriteRecords("list.dsv", {kRecordA, "046d_0825", kRecordB});
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    ExpectRefused({"export", file, "--format", format}, "",
                  {"line 2", "normal record", "dsv check"});
  }
  // A lone lead byte at the end of the vid has no UTF-8 form.
  const std::string split = WriteRecords("split.dsv", {"abc\xB4_0825_1280_0720_02_00_01_00"});
  // The vid is four bytes long, so the line passes as a record and fails only when its text has to
  // become UTF-8. The code page 936 export below needs no such conversion and succeeds.
  ExpectRefused({"export", split, "--format", "json"}, "", {"line 1", "does not convert"});
  ExpectSuccess(Dsv({"export", split, "--format", "csv", "--encoding", "cp936"}));
}

TEST_F(DsvExchangeTest, OptionsThatDoNotFitAreUsageErrors) {
  const std::string file = WriteRecords("list.dsv", {kRecordA});
  // A format is required and must be known. Export takes a mark for UTF-8 CSV alone, JSON takes no
  // encoding, and import takes no --bom.
  const std::vector<std::string> kCases[] = {
      {"export", file},
      {"export", file, "--format", "xml"},
      {"export", file, "--format", "json", "--bom"},
      {"export", file, "--format", "json", "--encoding", "cp936"},
      {"export", file, "--format", "csv", "--encoding", "cp936", "--bom"},
      {"export", file, "--format", "csv", "--encoding", "latin1"},
      {"import", file, "--format", "json", "--encoding", "cp936"},
      {"import", file, "--format", "csv", "--bom"},
  };
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(args.back());
    // Status 2 sets a wrong command line apart from status 1 for bad data. No fragments are given,
    // so the wording of the message is left open.
    ExpectRefused(args, "", {}, 2);
  }
}

}  // namespace
}  // namespace devicesieve
