/*
 * Runs dialogs without a screen by playing queued steps against in-memory control state. A modal
 * run claims a script, joins the stack of running windows, initialises its dialog and performs
 * steps until the dialog ends or the steps run out. Steps change the state first and then call the
 * dialog's handlers, which may open further dialogs that run nested on the same stack. Each
 * finished run leaves a copy of its state with the system. Mistakes are reported with ADD_FAILURE,
 * which does not stop the code, so the methods must still cope with the bad case afterwards.
 */
#include "tests/ui/scripted_window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "text/program_text.h"
#include "ui/framework/application.h"

namespace devicesieve {
namespace {

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::kPushButton || kind == ControlKind::kDefaultPushButton;
}

// Records hold this id and not the window, so they stay readable after the window is gone.
std::optional<int> DialogIdOf(const ScriptedDialogWindow* window) {
  if (window == nullptr)
    return std::nullopt;
  return window->DialogId();
}

// Every window a test meets was made by the scripted system; anything else is a
// fault of the test's set-up.
ScriptedDialogWindow* AsScripted(DialogWindow* window) {
  // No owner is a normal case and passes through without a failure.
  if (window == nullptr)
    return nullptr;
  auto* scripted = dynamic_cast<ScriptedDialogWindow*>(window);
  if (scripted == nullptr)
    ADD_FAILURE() << "a window that the scripted window system did not make";
  return scripted;
}

}  // namespace

// The lines stay with their holder; only the pointer and the present count are kept. The old
// selection is an index into the former lines, so it is dropped.
void ScriptedListBox::Attach(const DeviceLines* lines) {
  lines_ = lines;
  shownCount_ = lines == nullptr ? 0 : static_cast<int>(lines->size());
  selection_ = -1;
}

// Takes the count afresh from the holder, so nothing is left to compare here.
void ScriptedListBox::LinesReset() {
  shownCount_ = lines_ == nullptr ? 0 : static_cast<int>(lines_->size());
  selection_ = -1;
}

void ScriptedListBox::LinesAppended(int count) {
  if (count < 0)
    ADD_FAILURE() << "the list box was told of " << count << " appended lines";
  shownCount_ += count;
  // The holder must change its lines before it reports: with 3 lines shown and 2 appended, it must
  // already hold 5 here.
  CheckInStep("an append");
}

void ScriptedListBox::LineRemoved(int index) {
  // The index is a position before the removal, so it is checked against the old count.
  CheckIndex(index, "a removal");
  if (selection_ == index) {
    selection_ = -1;
  } else if (selection_ > index) {
    --selection_;
  }
  --shownCount_;
  CheckInStep("a removal");
}

void ScriptedListBox::LineReplaced(int index) {
  CheckIndex(index, "a replacement");
  // A replacement costs the selection only if the selected line itself was replaced; the count
  // stays as it was.
  if (selection_ == index)
    selection_ = -1;
  CheckInStep("a replacement");
}

// The user's side: a line that is not shown cannot be clicked, so a bad index fails the test and
// leaves the selection alone.
void ScriptedListBox::Select(int index) {
  if (index < -1 || index >= shownCount_) {
    ADD_FAILURE() << "line " << index << " selected in a list box of " << shownCount_ << " lines";
    return;
  }
  selection_ = index;
}

void ScriptedListBox::SelectLine(int index) {
  // The program's side: an index out of range clears the selection without failing the test.
  selection_ = index >= 0 && index < shownCount_ ? index : -1;
}

void ScriptedListBox::ShowLine(int index) {
  if (index >= 0 && index < shownCount_)
    shownLine_ = index;
}

std::vector<std::string> ScriptedListBox::ShownLines() const {
  if (lines_ == nullptr)
    return {};
  std::vector<std::string> shown;
  // The smaller count keeps the loop inside the holder's lines when a change went unreported. With
  // 3 lines shown and 5 held, the first 3 are returned; with 5 shown and 3 held, all 3.
  const std::size_t count = std::min<std::size_t>(shownCount_, lines_->size());
  for (std::size_t i = 0; i < count; ++i)
    shown.emplace_back((*lines_)[i]);
  return shown;
}

// Only reports; the callers go on with the change after a failure.
void ScriptedListBox::CheckIndex(int index, std::string_view change) const {
  if (index < 0 || index >= shownCount_) {
    ADD_FAILURE() << "the list box was told of " << change << " at line " << index
                  << " while it shows " << shownCount_ << " lines";
  }
}

void ScriptedListBox::CheckInStep(std::string_view change) const {
  // A list box with no lines attached counts as holding 0.
  const int held = lines_ == nullptr ? 0 : static_cast<int>(lines_->size());
  if (held != shownCount_) {
    ADD_FAILURE() << "after " << change << " the list box shows " << shownCount_
                  << " lines while its holder has " << held;
  }
}

// The system, dialog and template are kept by reference and must outlive the window.
ScriptedDialogWindow::ScriptedDialogWindow(ScriptedWindowSystem& system, Dialog& dialog,
                                           const DialogTemplate& dialogTemplate,
                                           ScriptedDialogWindow* owner)
    : system_(system), dialog_(dialog), template_(dialogTemplate), owner_(owner) {
  state_.caption = dialogTemplate.caption;
  for (const ControlTemplate& control : dialogTemplate.controls) {
    // Without an id a control cannot be addressed, so it gets no entry. Those with one all get a
    // text here, which later lookups rely on.
    if (control.id == kNoControlId)
      continue;
    state_.texts[control.id] = control.text;
    if (control.kind == ControlKind::kListBox)
      lists_.try_emplace(control.id);
  }
}

int ScriptedDialogWindow::RunModal() {
  // Claimed before the dialog initialises, so that a dialog opened from HandleInitDialog takes the
  // next script in order and not this one.
  std::optional<Script> script = system_.TakeScript(DialogId());
  // The window must be on the stack before initialisation, so that a message box shown from there
  // finds it as the active window.
  system_.RunStarted(*this);
  // A step that throws (a failed ASSERT in a helper, say) still ends the run.
  struct EndOfRun {
    ScriptedDialogWindow& window;
    // Reads result_ when the scope is left, so the record gets the final value on both the normal
    // and the throwing path.
    ~EndOfRun() { window.system_.RunEnded(window, window.result_); }
  } endOfRun{*this};

  // The dialog may end itself here. Then no step runs: a queued script of 3 steps fails the test
  // with 3 left, while a dialog without a script passes.
  dialog_.HandleInitDialog();
  std::size_t next = 0;
  // The end is checked between steps, so a step that ends the dialog still finishes. If the second
  // of 5 steps does so, next is 2 and 3 steps are reported as left.
  while (script && !ended_ && next < script->size())
    (*script)[next++](*this);
  if (!ended_) {
    if (!script) {
      ADD_FAILURE() << "dialog " << DialogId() << " opened without a script queued for it";
    } else {
      ADD_FAILURE() << "the script of dialog " << DialogId() << " ran out after " << next
                    << " steps, and the dialog is still open";
    }
    // Stored as well as returned, so that the record of the run shows it too.
    result_ = kScriptRanOut;
    return result_;
  }
  if (script && next < script->size()) {
    ADD_FAILURE() << "dialog " << DialogId() << " ended with " << script->size() - next
                  << " steps of its script left";
  }
  return result_;
}

// Only notes the end; RunModal notices it once control is back in its loop. If called again before
// that, the later result counts.
void ScriptedDialogWindow::EndModal(int result) {
  ended_ = true;
  result_ = result;
}

std::string ScriptedDialogWindow::ControlText(int controlId) const {
  if (ControlOrFail(controlId, "reading the text of") == nullptr)
    return {};
  // The lookup cannot throw: the control is in the template and has an id, so the constructor gave
  // it a text.
  return state_.texts.at(controlId);
}

std::string ScriptedDialogWindow::ControlUnicodeText(int controlId) const {
  if (ControlOrFail(controlId, "reading the text of") == nullptr)
    return {};
  // The typed UTF-8 comes first because the code page 936 text may have lost characters.
  if (const auto typed = unicodeTexts_.find(controlId); typed != unicodeTexts_.end())
    return typed->second;
  return Utf8FromCodePage936Lossy(state_.texts.at(controlId));
}

void ScriptedDialogWindow::SetControlText(int controlId, std::string_view text) {
  if (ControlOrFail(controlId, "setting the text of") == nullptr)
    return;
  // A leftover UTF-8 text would otherwise hide the new one in ControlUnicodeText.
  unicodeTexts_.erase(controlId);
  state_.texts[controlId] = text;
  // A box that is given a new text loses its selection, as it does on the screen.
  if (state_.focusedControl == controlId)
    state_.wholeTextSelected = false;
  // The control was found above, so the pointer is not null. Edit boxes alone report a change, and
  // the dialog hears of it after the text is stored, so its handler can read the new text.
  if (const ControlTemplate* control = template_.Control(controlId);
      control->kind == ControlKind::kEditBox) {
    dialog_.HandleEditChange(controlId);
  }
}

// A static text keeps the UTF-8 among the texts; an edit box keeps it for
// ControlUnicodeText and holds its code page 936 form.
void ScriptedDialogWindow::SetControlUnicodeText(int controlId, std::string_view utf8) {
  const ControlTemplate* control = ControlOrFail(controlId, "setting the text of");
  if (control == nullptr)
    return;
  if (control->kind != ControlKind::kEditBox) {
    state_.texts[controlId] = utf8;
    return;
  }
  SetControlText(controlId, CodePage936FromUtf8Lossy(utf8));
  // Must follow SetControlText, which erases this entry.
  unicodeTexts_[controlId] = std::string(utf8);
}

void ScriptedDialogWindow::SetCaption(std::string_view text) {
  state_.caption = text;
}

void ScriptedDialogWindow::FocusControl(int controlId) {
  const ControlTemplate* control = ControlOrFail(controlId, "focusing");
  if (control == nullptr)
    return;
  state_.focusedControl = controlId;
  // Moving the focus to an edit box selects its whole text; any other kind of control clears the
  // flag.
  state_.wholeTextSelected = control->kind == ControlKind::kEditBox;
}

ListBoxView* ScriptedDialogWindow::ListBox(int controlId) {
  return List(controlId);
}

void ScriptedDialogWindow::AppendSystemMenuItem(int command, std::string_view text, MenuGroup) {
  // Windows uses the low four bits of a system command itself and keeps 0xF000 and above for its
  // own commands. So 0x0010 is accepted and 0x0011 is not.
  if (command % 16 != 0 || command <= 0 || command >= 0xF000)
    ADD_FAILURE() << "system menu command " << command << " is no multiple of 16 below 0xF000";
  state_.systemMenu.push_back({command, std::string(text)});
}

// The state is kept by command, apart from the items, so it may be set before the item is
// appended.
void ScriptedDialogWindow::SetSystemMenuItemState(int command, MenuItemState state) {
  switch (state) {
    case MenuItemState::kEnabled:
      state_.disabledMenuItems.erase(command);
      return;
    case MenuItemState::kDisabled:
      state_.disabledMenuItems.insert(command);
      return;
  }
}

void ScriptedDialogWindow::SetControlToolTip(int controlId, std::string_view utf8) {
  if (ControlOrFail(controlId, "setting the tooltip of") != nullptr)
    state_.toolTips[controlId] = utf8;
}

void ScriptedDialogWindow::SetIcon(int iconId) {
  state_.iconId = iconId;
}

void ScriptedDialogWindow::Type(int controlId, std::string_view text) {
  const ControlTemplate* control = ControlOrFail(controlId, "typing into");
  if (control == nullptr)
    return;
  if (control->kind != ControlKind::kEditBox) {
    ADD_FAILURE() << "typing into control " << controlId << " of dialog " << DialogId()
                  << ", which is not an edit box";
    return;
  }
  // The new text replaces whatever TypeUnicode left for this box.
  unicodeTexts_.erase(controlId);
  state_.texts[controlId] = text;
  state_.focusedControl = controlId;
  state_.wholeTextSelected = false;
  dialog_.HandleEditChange(controlId);
}

void ScriptedDialogWindow::TypeUnicode(int controlId, std::string_view utf8) {
  Type(controlId, CodePage936FromUtf8Lossy(utf8));
  // Stored after Type, which erases the entry.
  unicodeTexts_[controlId] = std::string(utf8);
}

void ScriptedDialogWindow::Click(int buttonId) {
  const ControlTemplate* control = ControlOrFail(buttonId, "clicking");
  if (control == nullptr)
    return;
  if (!IsPushButton(control->kind)) {
    ADD_FAILURE() << "clicking control " << buttonId << " of dialog " << DialogId()
                  << ", which is not a push button";
    return;
  }
  // The focus moves before the command is sent, so a message box opened by the handler records
  // this button as the focused control.
  FocusControl(buttonId);
  dialog_.HandleCommand(buttonId);
}

void ScriptedDialogWindow::PressEnter() {
  const ControlTemplate* focused = template_.Control(state_.focusedControl);
  if (focused != nullptr && IsPushButton(focused->kind)) {
    dialog_.HandleCommand(focused->id);
    return;
  }
  dialog_.HandleCommand(IDOK);
}

void ScriptedDialogWindow::PressEscape() {
  // Sent whatever has the focus, and whether or not the template has a cancel button.
  dialog_.HandleCommand(IDCANCEL);
}

void ScriptedDialogWindow::PressF1() {
  dialog_.HandleHelpKey();
}

void ScriptedDialogWindow::DropFiles(const std::vector<std::filesystem::path>& paths) {
  if ((template_.exStyle & style::kExAcceptFiles) == 0)
    return;
  dialog_.HandleDropFiles(paths);
}

void ScriptedDialogWindow::ChooseSystemMenuItem(int command) {
  for (const SystemMenuItem& item : state_.systemMenu) {
    if (item.command != command)
      continue;
    if (state_.disabledMenuItems.contains(command)) {
      ADD_FAILURE() << "system menu item " << command << " of dialog " << DialogId()
                    << " is disabled and cannot be chosen";
      return;
    }
    // The handler may append menu items and so invalidate the loop's iterators; the return right
    // after it keeps the loop from using them.
    dialog_.HandleSystemCommand(command);
    return;
  }
  ADD_FAILURE() << "dialog " << DialogId() << " has no system menu item " << command;
}

bool ScriptedDialogWindow::PressKey(KeyChord chord) {
  // Keys go to the innermost run only. While a dialog has another one open above it, pressing a
  // key in the outer one fails the test.
  if (system_.ActiveWindow() != this) {
    ADD_FAILURE() << "a key pressed in dialog " << DialogId() << ", which is not the active one";
    return false;
  }
  return dialog_.HandleKey(chord, state_.focusedControl);
}

void ScriptedDialogWindow::SelectLine(int listId, int index) {
  ScriptedListBox* list = List(listId);
  if (list == nullptr) {
    ADD_FAILURE() << "dialog " << DialogId() << " has no list box " << listId;
    return;
  }
  // The click moves the focus and the selection but calls no handler of the dialog.
  FocusControl(listId);
  list->Select(index);
}

void ScriptedDialogWindow::DoubleClickLine(int listId, int index) {
  SelectLine(listId, index);
  const ControlTemplate* control = ControlOrFail(listId, "a double click");
  // An unknown control has been reported by now and gives null, so no handler is called for it.
  if (control != nullptr && (control->style & style::kListNotify) != 0)
    dialog_.HandleListDoubleClick(listId);
}

void ScriptedDialogWindow::SendCommand(int id) {
  dialog_.HandleCommand(id);
}

// Entries are added in the constructor only, and a map does not move its elements, so the pointer
// stays valid as long as the window.
ScriptedListBox* ScriptedDialogWindow::List(int controlId) {
  const auto found = lists_.find(controlId);
  return found == lists_.end() ? nullptr : &found->second;
}

// The action opens the failure message, as in "typing into control 7, which dialog 3 does not
// have". Callers must leave on null.
const ControlTemplate* ScriptedDialogWindow::ControlOrFail(int controlId,
                                                           std::string_view action) const {
  // kNoControlId is ruled out before the lookup because a template may hold controls that carry
  // it.
  const ControlTemplate* control =
      controlId == kNoControlId ? nullptr : template_.Control(controlId);
  if (control == nullptr) {
    ADD_FAILURE() << action << " control " << controlId << ", which dialog " << DialogId()
                  << " does not have";
  }
  return control;
}

ScriptedWindowSystem::~ScriptedWindowSystem() {
  for (const auto& [dialogId, scripts] : scriptsById_) {
    // TakeScript leaves an emptied queue in the map, so an entry alone does not mean that a script
    // is left.
    if (!scripts.empty()) {
      ADD_FAILURE() << scripts.size() << " scripts for dialog " << dialogId
                    << " were never played: the dialog did not open";
    }
  }
  if (!scriptsInOrder_.empty()) {
    ADD_FAILURE() << scriptsInOrder_.size() << " scripts were never played: too few dialogs opened";
  }
  if (!fileAnswers_.empty()) {
    ADD_FAILURE() << fileAnswers_.size() << " file dialog answers were never asked for";
  }
}

// Scripts for the same id play in the order they were queued.
void ScriptedWindowSystem::QueueScript(int dialogId, Script script) {
  scriptsById_[dialogId].push_back(std::move(script));
}

void ScriptedWindowSystem::QueueScript(Script script) {
  scriptsInOrder_.push_back(std::move(script));
}

void ScriptedWindowSystem::AnswerFileDialog(std::filesystem::path path) {
  fileAnswers_.emplace_back(std::move(path));
}

void ScriptedWindowSystem::CancelFileDialog() {
  // A cancel is an answer in its own right, held as an empty optional; having no answer queued
  // fails the test instead.
  fileAnswers_.emplace_back(std::nullopt);
}

ScriptedDialogWindow* ScriptedWindowSystem::ActiveWindow() const {
  return running_.empty() ? nullptr : running_.back();
}

// No script is claimed here but in RunModal, so scripts follow the order in which dialogs run, not
// the order in which they are made.
std::unique_ptr<DialogWindow> ScriptedWindowSystem::CreateDialogWindow(
    Dialog& dialog, const DialogTemplate& dialogTemplate, DialogWindow* owner) {
  return std::make_unique<ScriptedDialogWindow>(*this, dialog, dialogTemplate, AsScripted(owner));
}

void ScriptedWindowSystem::ShowMessageBox(DialogWindow* owner, std::string_view text,
                                          std::string_view caption, MessageIcon icon) {
  const ScriptedDialogWindow* scriptedOwner = AsScripted(owner);
  // Without an owner the focus is read from the active window, while the recorded owner stays
  // empty.
  const ScriptedDialogWindow* focusHolder =
      scriptedOwner != nullptr ? scriptedOwner : ActiveWindow();
  messageBoxes_.push_back(
      {DialogIdOf(scriptedOwner), std::string(text), std::string(caption), icon,
       focusHolder == nullptr ? kNoControlId : focusHolder->State().focusedControl});
}

std::optional<std::filesystem::path> ScriptedWindowSystem::ShowFileDialog(
    DialogWindow* owner, const FileDialogRequest& request) {
  // Recorded before the queue is checked, so a request without an answer shows up too.
  fileDialogs_.push_back({DialogIdOf(AsScripted(owner)), request});
  if (fileAnswers_.empty()) {
    ADD_FAILURE() << "a file dialog opened with no answer queued for it";
    return std::nullopt;
  }
  std::optional<std::filesystem::path> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return answer;
}

// A script queued for the id goes first. With one for dialog 5 and one in order, opening 5 twice
// plays the first and then the second; opening 7 first gives it the one in order.
std::optional<Script> ScriptedWindowSystem::TakeScript(int dialogId) {
  const auto byId = scriptsById_.find(dialogId);
  std::deque<Script>* queue = nullptr;
  if (byId != scriptsById_.end() && !byId->second.empty()) {
    queue = &byId->second;
  } else if (!scriptsInOrder_.empty()) {
    queue = &scriptsInOrder_;
  }
  if (queue == nullptr)
    return std::nullopt;
  // Moved out before pop_front destroys the element.
  Script script = std::move(queue->front());
  queue->pop_front();
  return script;
}

void ScriptedWindowSystem::RunStarted(ScriptedDialogWindow& window) {
  running_.push_back(&window);
}

void ScriptedWindowSystem::RunEnded(ScriptedDialogWindow& window, int result) {
  // Runs are nested, so the one that ends is expected on top of the stack.
  if (!running_.empty() && running_.back() == &window)
    running_.pop_back();
  // Runs are listed in the order they end: if dialog 1 opens dialog 2, the record of 2 comes
  // first. The state is copied, as the window may soon be gone.
  runs_.push_back({window.DialogId(), DialogIdOf(window.Owner()), result, window.State()});
}

namespace user {

ScriptStep Type(int controlId, std::string_view text) {
  // The step runs later than this call, so it owns a copy of the text; the view might no longer be
  // valid by then.
  return [controlId, typed = std::string(text)](ScriptedDialogWindow& window) {
    window.Type(controlId, typed);
  };
}

ScriptStep Type(int controlId, std::u8string_view text) {
  return Type(controlId, ProgramText(text));
}

ScriptStep TypeUnicode(int controlId, std::string_view utf8) {
  return [controlId, typed = std::string(utf8)](ScriptedDialogWindow& window) {
    window.TypeUnicode(controlId, typed);
  };
}

ScriptStep Click(int buttonId) {
  return [buttonId](ScriptedDialogWindow& window) { window.Click(buttonId); };
}

ScriptStep PressEnter() {
  return [](ScriptedDialogWindow& window) { window.PressEnter(); };
}

ScriptStep PressEscape() {
  return [](ScriptedDialogWindow& window) { window.PressEscape(); };
}

ScriptStep PressF1() {
  return [](ScriptedDialogWindow& window) { window.PressF1(); };
}

ScriptStep DropFiles(std::vector<std::filesystem::path> paths) {
  return [paths = std::move(paths)](ScriptedDialogWindow& window) { window.DropFiles(paths); };
}

ScriptStep ChooseSystemMenuItem(int command) {
  return [command](ScriptedDialogWindow& window) { window.ChooseSystemMenuItem(command); };
}

ScriptStep PressKey(KeyChord chord) {
  // The step drops the answer of PressKey; a test that needs it must call the window from a step
  // of its own.
  return [chord](ScriptedDialogWindow& window) { window.PressKey(chord); };
}

ScriptStep SelectLine(int listId, int index) {
  return [listId, index](ScriptedDialogWindow& window) { window.SelectLine(listId, index); };
}

ScriptStep DoubleClickLine(int listId, int index) {
  return [listId, index](ScriptedDialogWindow& window) { window.DoubleClickLine(listId, index); };
}

ScriptStep SendCommand(int id) {
  return [id](ScriptedDialogWindow& window) { window.SendCommand(id); };
}

}  // namespace user

ScriptedUiScope::ScriptedUiScope() : previousName_(ApplicationName()) {
  try {
    // The lookup throws std::logic_error when it has no system to return; null then stands for
    // none and is what the destructor puts back.
    previousSystem_ = &CurrentWindowSystem();
  } catch (const std::logic_error&) {
    previousSystem_ = nullptr;
  }
  SetWindowSystem(&system_);
  SetApplicationName("deviceSieve");
}

// The body runs before the members are destroyed, so the scripted system is replaced while it
// still exists. Its own destructor then reports the scripts and answers left over.
ScriptedUiScope::~ScriptedUiScope() {
  SetWindowSystem(previousSystem_);
  SetApplicationName(std::move(previousName_));
}

}  // namespace devicesieve
