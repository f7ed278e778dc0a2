// dsv as git's diff text converter and merge driver, in a real repository: the
// configuration the README gives, branches that change cameras, and git's own
// merge, diff and log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// Each test works in a new git repository whose main branch holds one commit with devices.dsv and
// the attributes that tie it to dsv. Shell runs each script in a new /bin/sh, so files and commits
// carry over from one call to the next, but variables and the current directory do not. Tests
// change cameras with dsv set and add, let git merge or show the result, and read the file back
// through Listed. Without git they are skipped.
constexpr const char* kKeyHex = "00112233a4b5c6d7";

// Runs a shell script in the repository's folder with dsv's path as $DSV and git
// kept from the machine's own settings.
constexpr const char* kPreamble =
    "set -e\n"
    "cd \"$1\"\n"
    "DSV=$2\n"
    "export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null HOME=\"$1\"\n"
    "export GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.com\n"
    "export GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.com\n"
    "commit() { git add -A && git commit -q -m \"$1\"; }\n";

// Three cameras with different ids, saved in this order. The merge test expects the order to be
// kept, with an added camera last.
const std::string k1 = "046d_0825_1280_0720_01_00_00_00";
const std::string k2 = "045e_0772_0640_0480_00_00_00_00";
const std::string k3 = "1bcf_2284_1920_1080_02_00_00_00";

class DsvGitTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before the directory is made, so a skipped test leaves dir_ empty. No file key is
    // needed to look for git.
    if (RunProgram("/bin/sh", {"-c", "command -v git"}, "", std::nullopt).exitCode != 0) {
      GTEST_SKIP() << "git is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "devicesieve-git-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Set before the first Shell call, which passes dir_ to the script as its working folder.
    dir_ = pattern;
    // The configuration as the README gives it, with dsv named by its path.
    const ProgramResult made = Shell(
        "git init -q .\n"
        "git checkout -q -b main\n"
        "echo '*.dsv diff=dsv merge=dsv' > .gitattributes\n"
        "git config diff.dsv.textconv \"$DSV list\"\n"
        "git config merge.dsv.driver \"$DSV merge %O %A %B\"\n"
        "printf '" +
        k1 + "\\n" + k2 + "\\n" + k3 +
        "\\n' | \"$DSV\" save devices.dsv\n"
        "commit base\n");
    // The preamble's set -e ends the script at the first command that fails, so one exit status
    // covers the whole setup.
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // The test for an empty path covers runs that stopped before the directory was made, as TearDown
  // is called after a skipped SetUp too.
  void TearDown() override {
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  // The words after the script become its parameters: "sh" is $0, the repository $1 and the
  // program $2, as the preamble expects. Passing paths this way keeps the shell from parsing them
  // as script text.
  ProgramResult Shell(const std::string& script) const {
    return RunProgram("/bin/sh", {"-c", kPreamble + script, "sh", dir_.string(), DSV_PROGRAM}, "",
                      kKeyHex);
  }

  std::string Listed() const {
    const ProgramResult listed = Shell("\"$DSV\" list devices.dsv");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    return listed.out;
  }

  fs::path dir_;
};

TEST_F(DsvGitTest, BranchesChangingOtherCamerasMergeCleanly) {
  const ProgramResult merged = Shell(
      "git checkout -q -b ours\n"
      "\"$DSV\" set devices.dsv 046d:0825 --width 1920 --height 1080\n"
      "commit ours\n"
      "git checkout -q -b theirs main\n"
      "\"$DSV\" set devices.dsv 1bcf_2284 --assist 3\n"
      "\"$DSV\" add devices.dsv 0c45 6366 --width 640\n"
      "commit theirs\n"
      "git checkout -q ours\n"
      "git merge -q --no-edit theirs\n");
  ASSERT_EQ(merged.exitCode, 0) << merged.err << merged.out;
  // Both sides' edits are there: the new size from ours, assist 03 and the added camera from
  // theirs. Values not given to dsv add are zero, so its height is 0000.
  EXPECT_EQ(Listed(), "046d_0825_1920_1080_01_00_00_00\n" + k2 +
                          "\n1bcf_2284_1920_1080_03_00_00_00\n0c45_6366_0640_0000_00_00_00_00\n");
  // Empty output means that the merge was committed and that no temporary file is left in the
  // folder.
  EXPECT_EQ(Shell("git status --porcelain").out, "");
}

TEST_F(DsvGitTest, TheSameCameraChangedDifferentlyStopsWithAConflict) {
  const ProgramResult prepared = Shell(
      "git checkout -q -b ours\n"
      "\"$DSV\" set devices.dsv 045e0772 --width 800\n"
      "commit ours\n"
      "git checkout -q -b theirs main\n"
      "\"$DSV\" set devices.dsv 045e0772 --width 1024\n"
      "commit theirs\n"
      "git checkout -q ours\n");
  ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
  // Read before the merge, for the comparison after it. The merge runs in its own Shell call so
  // that its expected failure cannot be confused with one in the preparation.
  const std::string ours = Listed();
  const ProgramResult merged = Shell("git merge -q --no-edit theirs");
  EXPECT_NE(merged.exitCode, 0);
  // The width was 640 in the base and became 800 on one side and 1024 on the other, so neither
  // value can be chosen.
  EXPECT_NE(
      merged.err.find("conflict: 045e_0772 changed on both sides: ours "
                      "045e_0772_0800_0480_00_00_00_00, theirs 045e_0772_1024_0480_00_00_00_00"),
      std::string::npos)
      << merged.err;
  // The file must still load as a device list, with our version in it and no conflict markers.
  EXPECT_EQ(Listed(), ours);
  // UU is git's status for a file changed on both sides and not yet resolved.
  EXPECT_NE(Shell("git status --porcelain").out.find("UU devices.dsv"), std::string::npos);
}

TEST_F(DsvGitTest, DiffAndLogShowRecordLines) {
  const ProgramResult changed = Shell(
      "\"$DSV\" set devices.dsv 046d_0825 --assist 2\n"
      "commit 'camera role'\n");
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  const std::string kRemoved = "-" + k1 + "\n";
  const std::string kAdded = "+046d_0825_1280_0720_02_00_00_00\n";
  for (const char* command : {"git diff HEAD~1 HEAD", "git log -p -1"}) {
    SCOPED_TRACE(command);
    const ProgramResult shown = Shell(command);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // The two lines must be adjacent, removed before added, so the change shows as one record line
    // replaced by another.
    EXPECT_NE(shown.out.find(kRemoved + kAdded), std::string::npos) << shown.out;
    // Git prints these words for binary content that it has no text form of.
    EXPECT_EQ(shown.out.find("Binary files"), std::string::npos);
  }
}

}  // namespace
}  // namespace devicesieve
