/*
 * Runs small dialogs on the scripted window system and checks what Dialog does around them:
 * routing commands and keys, setting the first focus, choosing the owner window and turning
 * escaped exceptions into message boxes. A test queues its user steps before it calls DoModal,
 * which plays them against a TestDialog built from TestTemplate. The dialog counts handled
 * commands and holds one integer, and the system records runs and message boxes, so results can be
 * read after the window is gone. The last tests cover the name taken from a program path and the
 * scripted system's own failures.
 */
#include "ui/framework/dialog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "tests/ui/scripted_window_system.h"
#include "text/program_text.h"
#include "ui/framework/application.h"

namespace devicesieve {
namespace {

constexpr int kTestDialogId = 400;
constexpr int kBox = 10;
constexpr int kCount = 20;
constexpr int kThrowInvalidArgument = 21;
constexpr int kThrowRuntimeError = 22;
constexpr int kThrowBadAlloc = 23;
constexpr int kOpen = 24;
// A button that the tab key skips.
constexpr int kNoTabStop = 25;

// The label and the skip button come first but lack kTabStop, so the edit box is the first control
// that can take the initial focus.
DialogTemplate TestTemplate(int dialogId) {
  using namespace style;
  constexpr std::uint32_t kButton = kChild | kVisible | kTabStop;
  DialogTemplate test;
  test.id = dialogId;
  test.caption = "test";
  test.controls = {
      {kNoControlId, ControlKind::kStaticText, "label", {}, kChild | kVisible, 0, 0},
      {kNoTabStop, ControlKind::kPushButton, "skip", {}, kChild | kVisible, 0, 0},
      {kBox, ControlKind::kEditBox, {}, {}, kChild | kVisible | kBorder | kTabStop, 0, 0},
      {kCount, ControlKind::kPushButton, "count", {}, kButton, 0, 0},
      {kThrowInvalidArgument, ControlKind::kPushButton, "a", {}, kButton, 0, 0},
      {kThrowRuntimeError, ControlKind::kPushButton, "b", {}, kButton, 0, 0},
      {kThrowBadAlloc, ControlKind::kPushButton, "c", {}, kButton, 0, 0},
      {kOpen, ControlKind::kPushButton, "open", {}, kButton, 0, 0},
  };
  return test;
}

const std::string& DiskFullText() {
  static const std::string text = ProgramText(u8"磁盘已满");
  return text;
}

enum class InitialFocus { kFirstTabStop, kDialogsOwn };

// A dialog with one integer box (0 to 10) and a command table.
class TestDialog : public Dialog {
 public:
  explicit TestDialog(const DialogTemplate& dialogTemplate, Dialog* parent = nullptr)
      : Dialog(dialogTemplate, parent) {}

  std::int32_t value = 3;
  int count = 0;
  InitialFocus initialFocus = InitialFocus::kFirstTabStop;
  // What the open button does.
  std::function<void(TestDialog&)> open;

 protected:
  bool OnInitDialog() override {
    // The base call comes first, before the focus is moved. Returning true leaves the focus to the
    // framework, and false keeps the one set here.
    Dialog::OnInitDialog();
    if (initialFocus == InitialFocus::kFirstTabStop)
      return true;
    GotoDlgCtrl(kCount);
    return false;
  }

  // Works in both directions: it puts value into the box when the dialog opens, and reads it back
  // on OK, where a number outside 0 to 10 keeps the dialog open.
  void DoDataExchange(DataExchange& exchange) override { exchange.Integer(kBox, value, 0, 10); }

  bool RouteCommand(int id) override {
    // The table sits inside a member of the class because the handlers it names are private. An id
    // without an entry, such as 999, calls no handler.
    static constexpr CommandEntry<TestDialog> kCommands[] = {
        {kCount, &TestDialog::OnCount},
        {kThrowInvalidArgument, &TestDialog::OnInvalidArgument},
        {kThrowRuntimeError, &TestDialog::OnRuntimeError},
        {kThrowBadAlloc, &TestDialog::OnBadAlloc},
        {kOpen, &TestDialog::OnOpen},
    };
    return Dispatch(*this, kCommands, id);
  }

  // Ctrl+K counts wherever the focus is; Delete counts only in the box, and
  // Ctrl+Shift+K fails.
  bool RouteKey(KeyChord chord, int focusedControl) override {
    // An entry needs both its chord and its focus to match. Modifiers are compared exactly:
    // Ctrl+Shift+K reaches the third entry and not the first.
    static constexpr KeyEntry<TestDialog> kKeys[] = {
        {Ctrl(LetterKey('K')), kAnyFocus, &TestDialog::OnCount},
        {Plain(Key::kDelete), kBox, &TestDialog::OnCount},
        {CtrlShift(LetterKey('K')), kAnyFocus, &TestDialog::OnRuntimeError},
    };
    return DispatchKey(*this, kKeys, chord, focusedControl);
  }

 private:
  void OnCount() { ++count; }
  void OnInvalidArgument() { throw std::invalid_argument("index out of range"); }
  void OnRuntimeError() { throw std::runtime_error(DiskFullText()); }
  void OnBadAlloc() { throw std::bad_alloc(); }
  void OnOpen() {
    if (open)
      open(*this);
  }
};

class TestApplication : public Application {
 public:
  bool InitInstance() override { return true; }
  void OnHelp() override {
    // Counted before the throw, so the test sees both that the call arrived and that its error was
    // caught.
    ++helpCount;
    throw std::runtime_error(DiskFullText());
  }
  int helpCount = 0;
};

class DialogTest : public ::testing::Test {
 protected:
  ScriptedWindowSystem& System() { return ui_.System(); }
  const std::vector<MessageBoxRecord>& Boxes() { return ui_.System().MessageBoxes(); }

  const DialogTemplate template_ = TestTemplate(kTestDialogId);

 private:
  ScriptedUiScope ui_;
};

TEST_F(DialogTest, GuardReportsAnEscapedErrorAndTheDialogGoesOn) {
  const struct {
    const char* name;
    int button;
    std::string text;
  } kCases[] = {
      {"invalid argument", kThrowInvalidArgument, ProgramText(u8"参数错误。")},
      {"runtime error shows its own text", kThrowRuntimeError, DiskFullText()},
      {"out of memory", kThrowBadAlloc, ProgramText(u8"内存不足。")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Boxes pile up over the cases, so their count is taken before each run. The click on kCount
    // after the failing button proves that the dialog still handles commands.
    const std::size_t boxesBefore = Boxes().size();
    TestDialog dialog(template_);
    System().QueueScript({user::Click(c.button), user::Click(kCount), user::PressEscape()});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.count, 1);
    ASSERT_EQ(Boxes().size(), boxesBefore + 1);
    const MessageBoxRecord& box = Boxes().back();
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, "deviceSieve");
    EXPECT_EQ(box.icon, MessageIcon::kStop);
    EXPECT_EQ(box.ownerDialogId, kTestDialogId);
  }
}

TEST_F(DialogTest, HelpKeyReachesTheApplicationInsideTheGuard) {
  TestApplication application;
  TestDialog dialog(template_);
  System().QueueScript({user::PressF1(), user::PressEscape()});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(application.helpCount, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, DiskFullText());
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kStop);
}

TEST_F(DialogTest, CommandsGoThroughTheTableAndOkEndsOnlyAfterAGoodExchange) {
  // 11 is one above the limit, so the first Enter shows the range prompt and keeps the dialog open
  // with the focus in the box; 7 then passes and ends it with IDOK. The unknown command 999
  // changes neither the count nor the boxes.
  TestDialog dialog(template_);
  System().QueueScript({
      user::Click(kCount),
      user::Click(kCount),
      user::SendCommand(999),
      user::Type(kBox, "11"),
      user::PressEnter(),
      [](ScriptedDialogWindow& window) {
        EXPECT_FALSE(window.Ended()) << "a failed exchange keeps the dialog open";
        EXPECT_EQ(window.State().focusedControl, kBox);
      },
      user::Type(kBox, "7"),
      user::PressEnter(),
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.count, 2);
  EXPECT_EQ(dialog.value, 7);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, RangePromptText(0, 10));
}

TEST_F(DialogTest, KeyTableMatchesChordAndFocusAndTheGuardCoversItsHandlers) {
  const struct {
    const char* name;
    int focus;
    KeyChord chord;
    bool taken;
    int counted;
  } kCases[] = {
      {"chord for any focus, on a button", kCount, Ctrl(LetterKey('K')), true, 1},
      {"chord for any focus, in the box", kBox, Ctrl(LetterKey('K')), true, 1},
      {"other modifiers are another chord", kCount, Shift(LetterKey('K')), false, 0},
      {"plain letter is no chord of the table", kBox, Plain(LetterKey('K')), false, 0},
      {"chord for the box, in the box", kBox, Plain(Key::kDelete), true, 1},
      {"chord for the box, on a button", kCount, Plain(Key::kDelete), false, 0},
      {"failing handler has taken its key", kCount, CtrlShift(LetterKey('K')), true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestDialog dialog(template_);
    // Starts as the opposite of the expected answer, so the check fails if the step did not run.
    bool taken = !c.taken;
    System().QueueScript({[&](ScriptedDialogWindow& window) {
                            window.FocusControl(c.focus);
                            taken = window.PressKey(c.chord);
                          },
                          user::PressEscape()});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(dialog.count, c.counted);
  }
  // One box for seven cases: the Ctrl+Shift+K handler threw, and its key still counted as taken.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, DiskFullText());
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kStop);
}

TEST_F(DialogTest, CancelEndsWithoutReadingTheControls) {
  TestDialog dialog(template_);
  // 9 is within the range and would have been stored by an exchange, so value staying 3 shows that
  // Escape skipped it.
  System().QueueScript({user::Type(kBox, "9"), user::PressEscape()});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.value, 3);
  EXPECT_EQ(dialog.Window(), nullptr) << "the window lives for the modal run only";
}

TEST_F(DialogTest, FirstTabStopTakesTheFocusUnlessTheDialogSetsItsOwn) {
  TestDialog byTemplate(template_);
  System().QueueScript({[](ScriptedDialogWindow& window) {
                          EXPECT_EQ(window.State().focusedControl, kBox);
                          EXPECT_TRUE(window.State().wholeTextSelected);
                          EXPECT_EQ(window.ControlText(kBox), "3");
                        },
                        user::PressEscape()});
  byTemplate.DoModal();

  TestDialog ownFocus(template_);
  ownFocus.initialFocus = InitialFocus::kDialogsOwn;
  System().QueueScript(
      {[](ScriptedDialogWindow& window) { EXPECT_EQ(window.State().focusedControl, kCount); },
       user::PressEscape()});
  ownFocus.DoModal();
}

TEST_F(DialogTest, DialogIsOwnedByItsParentElseByTheMainWindow) {
  const DialogTemplate firstTemplate = TestTemplate(401);
  const DialogTemplate secondTemplate = TestTemplate(402);
  TestApplication application;
  TestDialog main(template_);
  application.m_pMainWnd = &main;
  // The runs nest: main opens first without a parent, so first falls back to m_pMainWnd as its
  // owner, and first opens second with itself as the parent. The closures capture by reference,
  // which works because the inner DoModal calls return before the outer ones.
  main.open = [&](TestDialog&) {
    TestDialog first(firstTemplate);
    first.open = [&](TestDialog& parent) {
      TestDialog second(secondTemplate, &parent);
      EXPECT_EQ(second.DoModal(), IDOK);
    };
    EXPECT_EQ(first.DoModal(), IDCANCEL);
  };
  System().QueueScript(kTestDialogId, {user::Click(kOpen), user::PressEscape()});
  System().QueueScript(401, {user::Click(kOpen), user::PressEscape()});
  System().QueueScript(
      402, {user::Click(kThrowRuntimeError), user::Type(kBox, "5"), user::PressEnter()});
  EXPECT_EQ(main.DoModal(), IDCANCEL);

  const std::vector<DialogRun>& runs = System().Runs();
  // Runs are recorded as they end, so the innermost comes first: 402, 401, then the main dialog.
  // The main dialog has no owner, although it is itself m_pMainWnd.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].dialogId, 402);
  EXPECT_EQ(runs[0].ownerDialogId, 401);
  EXPECT_EQ(runs[1].dialogId, 401);
  EXPECT_EQ(runs[1].ownerDialogId, kTestDialogId);
  EXPECT_EQ(runs[2].dialogId, kTestDialogId);
  EXPECT_EQ(runs[2].ownerDialogId, std::nullopt);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].ownerDialogId, 402);
}

TEST(ApplicationNameFromProgramPath, IsTheProgramFilesStem) {
  // The paths are given as UTF-8, which every platform reads the same way.
  const struct {
    // Only the last extension goes, so archive.tar.gz gives archive.tar. The emoji has no
    // character in the program's encoding and becomes one question mark.
    std::u8string path;
    std::string name;
  } kCases[] = {
      {u8"/usr/bin/deviceSieve", "deviceSieve"},  {u8"C:/x/deviceSieve.exe", "deviceSieve"},
      {u8"/opt/tools/sieve-2.bin", "sieve-2"},    {u8"archive.tar.gz", "archive.tar"},
      {u8"/usr/bin/设备", ProgramText(u8"设备")}, {u8"/tmp/a😀z", "a?z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ApplicationNameFromProgramPath(std::filesystem::path(c.path)), c.name)
        << std::string(c.path.begin(), c.path.end());
  }
}

// The scripted back end fails a test whose script and dialog disagree, so that a
// dialog that ends early or never ends cannot pass unseen.
TEST(ScriptedRun, FailsWhenScriptAndDialogDisagree) {
  const DialogTemplate testTemplate = TestTemplate(kTestDialogId);
  ScriptedUiScope ui;
  TestDialog dialog(testTemplate);
  int result = 0;
  ui.System().QueueScript({user::Click(kCount)});
  // EXPECT_NONFATAL_FAILURE catches the expected failure, and itself fails unless exactly one
  // appears that contains the given text. The three runs are a script that does not end the
  // dialog, no script at all, and a script with a step left over.
  EXPECT_NONFATAL_FAILURE(result = dialog.DoModal(), "ran out after 1 steps");
  EXPECT_EQ(result, kScriptRanOut);
  EXPECT_NONFATAL_FAILURE(result = dialog.DoModal(), "without a script");
  EXPECT_EQ(result, kScriptRanOut);
  // Escape ends the dialog normally, so the result is still IDCANCEL; the unused step alone is the
  // failure.
  ui.System().QueueScript({user::PressEscape(), user::Click(kCount)});
  EXPECT_NONFATAL_FAILURE(result = dialog.DoModal(), "1 steps of its script left");
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace devicesieve
