/*
 * Turns buttons, keys, menu items and dropped files into changes of one device list, and keeps the
 * list box and the status line in step with it. A handler changes the list through the history, so
 * that the step can be undone, then tells the list box what changed and last refreshes the status.
 * That order matters, because the box shows the very lines it was attached to. Opening, saving and
 * restoring need the file key, which is read when the window object is built. The find box and the
 * repeat keys share one search function.
 */
#include "ui/device_sieve_dlg.h"

#include <algorithm>
#include <string>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "file/recovery_file.h"
#include "names/usb_ids_file.h"
#include "text/program_text.h"
#include "ui/add_dlg.h"
#include "ui/dialog_templates.h"
#include "ui/find_dlg.h"
#include "ui/framework/application.h"
#include "ui/line_query.h"
#include "ui/record_words.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = main_window_ids;

// A line's names, the vendor's and then the product's when they are known, each
// on a line of its own, and last what the line means or what is wrong with it.
std::string LineToolTip(const DeviceList& devices, int index) {
  // An index outside the list, -1 included, yields an empty tip, so TextAt is asked only for lines
  // that exist.
  if (index < 0 || index >= devices.Count())
    return {};
  const std::string_view line = devices.TextAt(index);
  const DeviceFields fields = ParseDeviceRecord(line);
  const UsbNames names = LookUpUsbNames(fields.vid, fields.pid);
  std::string tip(names.vendor);
  if (!names.product.empty())
    tip.append("\n").append(names.product);
  const std::string words = IsNormalRecord(line) ? RecordMeaning(line) : RecordProblemWords(line);
  // The line break is needed only between two parts: without known names the words stand alone,
  // and without words the tip ends after the names.
  if (!tip.empty() && !words.empty())
    tip.append("\n");
  return tip.append(words);
}

// Copies the bytes as they are; a u8 literal is UTF-8 already, only its character type differs.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

// Each button's tooltip names its key.
struct ButtonKey {
  int id;
  std::u8string_view toolTip;
};
// OnInitDialog walks this table to set the tips. The keys are only named here: RouteKey gives them
// their effect, except F1, which the application's OnHelp answers. Clear and Sort have no key and
// so no row.
constexpr ButtonKey kButtonKeys[] = {
    {ids::kOpen, u8"打开 (Ctrl+O)"}, {ids::kSave, u8"保存 (Ctrl+S)"},
    {ids::kAdd, u8"添加 (Insert)"},  {ids::kDelete, u8"删除 (Delete)"},
    {ids::kEdit, u8"编辑 (F2)"},     {ids::kHelp, u8"帮助 (F1)"},
};

constexpr char kDeviceListFilter[] = "DSV Files (*.dsv)|*.dsv||";
constexpr char kDeviceListExtension[] = "dsv";
constexpr std::uint32_t kFileDialogOptions = kFileDialogHideReadOnly | kFileDialogOverwritePrompt;

constexpr char8_t kHelpText[] =
    u8"注意： 本程序可打开老版本的sieve文件自动转换为新版本格式，\n"
    u8"但转化后除vid、pid其他字段均为0，需手动修改其他数据项\n"
    u8"-----------可将本窗口挪开，对照下列属性设置数据项----------\n"
    u8"数据格式： vid_pid_width_height_assist_sdk_custom_reserve\n"
    u8"width: 插值的分辨率宽度，默认为0不插值\n"
    u8"height: 插值的分辨率高度，默认为0不插值\n"
    u8"assist: 摄像头属性，默认主头为0，辅头为1，,第三个摄像头为2\n"
    u8"sdk: SDK版本，默认DirectShow为0\n"
    u8"custom: 对应定制的一组操作，默认不定制为0\n"
    u8"reserve: 保留，默认为0";

FileDialogRequest DeviceListDialog(FileDialogMode mode, const std::filesystem::path& initialPath) {
  FileDialogRequest request;
  request.mode = mode;
  // Only a save request carries the default extension; an open request leaves that member as it
  // was built.
  if (mode == FileDialogMode::kSave)
    request.defaultExtension = kDeviceListExtension;
  request.initialPath = initialPath;
  request.filter = kDeviceListFilter;
  request.options = kFileDialogOptions;
  return request;
}

}  // namespace

void ShowHelpBox() {
  CurrentWindowSystem().ShowMessageBox(nullptr, ProgramText(kHelpText), ProgramText(u8"帮助"),
                                       MessageIcon::kNone);
}

// The path's own characters are compared (wide ones on Windows), so that no file
// name has to pass through a code page first.
bool HasDeviceListSuffix(const std::filesystem::path& path) {
  constexpr std::string_view kSuffix = "dsv";
  const std::filesystem::path::string_type& native = path.native();
  // A shorter path is refused first, since stepping back three characters from its end would leave
  // the string.
  if (native.size() < kSuffix.size())
    return false;
  // No dot is asked for: "list.dsv" and "mydsv" both pass, while "list.DSV" fails on its first
  // compared letter.
  return std::equal(kSuffix.begin(), kSuffix.end(), native.end() - kSuffix.size(),
                    [](char expected, std::filesystem::path::value_type found) {
                      // The cast brings the ASCII letter to the path's own character type, wchar_t
                      // on Windows and char on POSIX systems.
                      return static_cast<std::filesystem::path::value_type>(expected) == found;
                    });
}

std::string StatusText(const std::filesystem::path& name, int lines, bool changed) {
  std::string text;
  if (name.empty()) {
    // A char8_t literal cannot be assigned to a std::string, so its bytes are read through a char
    // pointer, which the language allows.
    text = reinterpret_cast<const char*>(u8"未命名");
  } else {
    // Only the last part of the path is shown. u8string gives UTF-8 whatever the platform's native
    // form, and its units are then copied one by one.
    const std::u8string fileName = name.filename().u8string();
    text.assign(fileName.begin(), fileName.end());
  }
  text += reinterpret_cast<const char*>(u8" · ");
  text += std::to_string(lines);
  text += reinterpret_cast<const char*>(u8" 行");
  if (changed)
    text += reinterpret_cast<const char*>(u8" · 已修改");
  return text;
}

// The key setting is read here and not again, so a changed setting takes effect with the next
// window object. A missing key is no error yet; it is reported when a file command needs it.
CdeviceSieveDlg::CdeviceSieveDlg(std::size_t historyMemory)
    : Dialog(MainWindowTemplate()), m_keySetting(ReadFileKeySetting()), m_history(historyMemory) {}

// The -1 also covers a window that has no list box, so callers need one check for both cases.
int CdeviceSieveDlg::SelectedIndex() const {
  const ListBoxView* listBox = DeviceListBox();
  return listBox == nullptr ? -1 : listBox->CurrentSelection();
}

bool CdeviceSieveDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  if (ListBoxView* listBox = DeviceListBox()) {
    // The box gets the address of the list's lines, not a copy made here. Each later change of
    // m_devices therefore has to be announced to the box, or the two fall out of step.
    listBox->Attach(&m_devices.Lines());
    listBox->SetLineToolTips([this](int index) { return LineToolTip(m_devices, index); });
    // Marks the lines that are not normal records. The range check comes first, so that TextAt is
    // not asked for a line outside the list.
    listBox->SetLineMarks([this](int index) {
      return index >= 0 && index < m_devices.Count() && !IsNormalRecord(m_devices.TextAt(index));
    });
  }
  if (DialogWindow* window = Window()) {
    window->AppendSystemMenuItem(kAboutCommand, ProgramText(u8"关于 deviceSieve(&A)..."),
                                 MenuGroup::kNewGroup);
    // The text after the tab only names the key; RouteKey is what makes Ctrl+Z and Ctrl+Y work.
    window->AppendSystemMenuItem(kUndoCommand, ProgramText(u8"撤销(&U)\tCtrl+Z"),
                                 MenuGroup::kNewGroup);
    window->AppendSystemMenuItem(kRedoCommand, ProgramText(u8"重做(&R)\tCtrl+Y"),
                                 MenuGroup::kSameGroup);
    window->AppendSystemMenuItem(kRestoreCommand, ProgramText(u8"恢复未保存的列表"),
                                 MenuGroup::kSameGroup);
    window->SetIcon(kProgramIconId);
    for (const ButtonKey& button : kButtonKeys)
      window->SetControlToolTip(button.id, Utf8(button.toolTip));
  }
  // Comes after the menu items are appended, because it also sets their enabled or disabled state.
  UpdateStatus();
  return true;
}

bool CdeviceSieveDlg::RouteCommand(int id) {
  // A new button needs a row here and a control with the same id in the main window's template.
  static constexpr CommandEntry<CdeviceSieveDlg> kCommands[] = {
      {ids::kOpen, &CdeviceSieveDlg::OnOpen},     {ids::kSave, &CdeviceSieveDlg::OnSave},
      {ids::kDelete, &CdeviceSieveDlg::OnDelete}, {ids::kAdd, &CdeviceSieveDlg::OnAdd},
      {ids::kClear, &CdeviceSieveDlg::OnClear},   {ids::kSort, &CdeviceSieveDlg::OnSort},
      {ids::kEdit, &CdeviceSieveDlg::OnEdit},     {ids::kHelp, &CdeviceSieveDlg::OnHelp},
  };
  return Dispatch(*this, kCommands, id);
}

// The keys act whichever control has the focus; the back end offers them only
// while no box of the window is open.
bool CdeviceSieveDlg::RouteKey(KeyChord chord, int focusedControl) {
  // Redo answers to two chords, Ctrl+Y and Ctrl+Shift+Z. The rows name the same handlers that the
  // buttons and the menu use, so a key and a click do the same.
  static constexpr KeyEntry<CdeviceSieveDlg> kKeys[] = {
      {Ctrl(LetterKey('Z')), kAnyFocus, &CdeviceSieveDlg::OnUndo},
      {Ctrl(LetterKey('Y')), kAnyFocus, &CdeviceSieveDlg::OnRedo},
      {CtrlShift(LetterKey('Z')), kAnyFocus, &CdeviceSieveDlg::OnRedo},
      {Ctrl(LetterKey('O')), kAnyFocus, &CdeviceSieveDlg::OnOpen},
      {Ctrl(LetterKey('S')), kAnyFocus, &CdeviceSieveDlg::OnSave},
      {Plain(Key::kInsert), kAnyFocus, &CdeviceSieveDlg::OnAdd},
      {Plain(Key::kDelete), kAnyFocus, &CdeviceSieveDlg::OnDelete},
      {Plain(Key::kF2), kAnyFocus, &CdeviceSieveDlg::OnEdit},
      {Ctrl(LetterKey('F')), kAnyFocus, &CdeviceSieveDlg::OnFind},
      {Plain(Key::kF3), kAnyFocus, &CdeviceSieveDlg::OnFindNext},
      {Shift(Key::kF3), kAnyFocus, &CdeviceSieveDlg::OnFindPrevious},
  };
  return DispatchKey(*this, kKeys, chord, focusedControl);
}

void CdeviceSieveDlg::OnSysCommand(int command) {
  // Windows uses the low four bits of a system command itself, so they are cleared before the
  // comparison: 0xF012 becomes 0xF010. A command id of the program's own must have these bits
  // clear, or its case is never reached.
  switch (command & 0xFFF0) {
    case kAboutCommand: {
      CAboutDlg about;
      about.DoModal();
      return;
    }
    case kUndoCommand:
      OnUndo();
      return;
    case kRedoCommand:
      OnRedo();
      return;
    case kRestoreCommand:
      OnRestore();
      return;
    default:
      return;
  }
}

void CdeviceSieveDlg::OnDropFiles(const std::vector<std::filesystem::path>& paths) {
  // Only the first path decides: when its suffix does not fit, the whole drop is ignored, even if
  // a later path would fit.
  if (paths.empty() || !HasDeviceListSuffix(paths.front()))
    return;
  OpenFromPath(paths.front());
}

void CdeviceSieveDlg::OnOpen() {
  const std::optional<std::filesystem::path> path = CurrentWindowSystem().ShowFileDialog(
      Window(), DeviceListDialog(FileDialogMode::kOpen, m_strPath));
  if (!path)
    return;
  OpenFromPath(*path);
}

// The list is emptied, as one step, before a failure is reported; a loaded list
// takes its place in one step too.
void CdeviceSieveDlg::OpenFromPath(const std::filesystem::path& path) {
  // Remembered before anything can fail, so the next file dialog starts from this path even after
  // a load that did not succeed.
  m_strPath = path;
  // Shared by both failure branches. The emptying goes through the history, so undo brings the
  // former list back as long as the history still holds the step.
  const auto emptied = [this] {
    m_history.ReplaceAll(m_devices, DeviceLines(), {});
    ListReset();
    UpdateStatus();
  };
  // The key is looked at directly, because KeyOrReport would show its message box before the list
  // is emptied.
  const FileKey* key = m_keySetting.key ? &*m_keySetting.key : nullptr;
  if (key == nullptr) {
    emptied();
    KeyOrReport();
    return;
  }
  LoadResult result = LoadDeviceListFile(path, *key);
  if (result.outcome != LoadOutcome::Loaded) {
    emptied();
    MessageBox(MessageOf(result.outcome));
    return;
  }
  // The loaded lines are moved out, so result.records is not to be read after this.
  m_history.ReplaceAll(m_devices, std::move(result.records), path);
  // The list now equals the file, so it is marked as saved. OnRestore leaves this call out, and
  // its list counts as changed.
  m_history.MarkSaved(path);
  ListReset();
  UpdateStatus();
}

void CdeviceSieveDlg::OnSave() {
  const std::optional<std::filesystem::path> path = CurrentWindowSystem().ShowFileDialog(
      Window(), DeviceListDialog(FileDialogMode::kSave, m_strPath));
  if (!path)
    return;
  // Asked for only once a path is chosen, so a cancelled dialog brings no message about the key.
  const FileKey* key = KeyOrReport();
  if (key == nullptr)
    return;
  const SaveOutcome outcome = SaveDeviceListFile(*path, m_devices.Lines(), *key);
  // Only a completed save gives the list its new name and removes the recovery file. After a
  // failure both stay as they were. m_strPath is not touched either way: it holds the path last
  // opened.
  if (outcome == SaveOutcome::Saved) {
    m_history.MarkSaved(*path);
    RemoveRecoveryFile();
    UpdateStatus();
  }
  MessageBox(MessageOf(outcome));
}

void CdeviceSieveDlg::OnAdd() {
  // The editor reads the list and the selection through m_pMainDlg, so the pointer is set before
  // the editor runs.
  CAddDlg editor;
  editor.m_pMainDlg = this;
  if (editor.DoModal() != IDOK)
    return;
  m_history.Append(m_devices, FormatDeviceRecord(editor.Fields()));
  if (ListBoxView* listBox = DeviceListBox()) {
    listBox->LinesAppended(1);
    // The new line is the last one: when the list grows from 4 lines to 5, its index is 4.
    listBox->ShowLine(m_devices.Count() - 1);
  }
  UpdateStatus();
}

void CdeviceSieveDlg::OnDelete() {
  // Read once, before the removal, because the box must be told the index the line had while it
  // was still in the list.
  const int index = SelectedIndex();
  if (index < 0)
    return;
  if (!m_history.RemoveAt(m_devices, index))
    return;
  if (ListBoxView* listBox = DeviceListBox())
    listBox->LineRemoved(index);
  UpdateStatus();
}

void CdeviceSieveDlg::OnEdit() {
  CAddDlg editor;
  editor.m_pMainDlg = this;
  editor.PrepareEdit();
  if (editor.DoModal() != IDOK)
    return;
  const int index = SelectedIndex();
  m_history.ReplaceAt(m_devices, index, FormatDeviceRecord(editor.Fields()));
  // The line loses its selection even when its text stays the same.
  if (ListBoxView* listBox = DeviceListBox())
    listBox->LineReplaced(index);
  UpdateStatus();
}

// Clears without asking; undo brings the lines back while the history holds the step.
void CdeviceSieveDlg::OnClear() {
  m_history.Clear(m_devices);
  ListReset();
  UpdateStatus();
}

// A sorted list is rebuilt all the same, which drops the selection.
void CdeviceSieveDlg::OnSort() {
  if (m_devices.Count() == 0)
    return;
  m_history.Sort(m_devices);
  ListReset();
  UpdateStatus();
}

void CdeviceSieveDlg::OnHelp() {
  ShowHelpBox();
}

void CdeviceSieveDlg::OnUndo() {
  // The keys reach this handler without passing the menu, so a disabled menu item does not make
  // the test needless.
  if (!m_history.CanUndo())
    return;
  ShowChange(m_history.Undo(m_devices));
}

void CdeviceSieveDlg::OnRedo() {
  if (!m_history.CanRedo())
    return;
  ShowChange(m_history.Redo(m_devices));
}

// Loaded like a file that is opened, but the remembered path stays, and the
// list counts as changed: it is in no file of the user's.
void CdeviceSieveDlg::OnRestore() {
  const std::optional<std::filesystem::path> path = RecoveryFilePath();
  if (!path || !RecoveryFileExists()) {
    // The file can vanish after the menu item was enabled; the refresh disables the item again.
    UpdateStatus();
    return;
  }
  const FileKey* key = KeyOrReport();
  if (key == nullptr)
    return;
  LoadResult result = LoadDeviceListFile(*path, *key);
  if (result.outcome != LoadOutcome::Loaded) {
    // Unlike in OpenFromPath, a failed load leaves the current list as it is.
    MessageBox(MessageOf(result.outcome));
    return;
  }
  // The empty path leaves the list without a name, so the status line shows 未命名.
  m_history.ReplaceAll(m_devices, std::move(result.records), {});
  ListReset();
  UpdateStatus();
}

void CdeviceSieveDlg::OnEndSession() {
  KeepUnsavedList();
}

// This may follow OnEndSession; writing the recovery file does not mark the list as saved, so a
// second call simply writes the same lines again.
void CdeviceSieveDlg::OnDestroy() {
  KeepUnsavedList();
}

void CdeviceSieveDlg::KeepUnsavedList() {
  // Without a key the file cannot be written, and the missing key is not reported here, since this
  // runs while the window is ending.
  if (!m_history.Changed() || !m_keySetting.key)
    return;
  try {
    WriteRecoveryFile(m_devices.Lines(), *m_keySetting.key);
  } catch (const std::exception&) {
    // Kept or not, the window ends as it would have.
  }
}

// Turns the history's account of a step into the matching list box call. change.index is the line
// the box has to update, change.line the one to bring into view afterwards.
void CdeviceSieveDlg::ShowChange(ListChange change) {
  ListBoxView* listBox = DeviceListBox();
  if (listBox != nullptr) {
    switch (change.kind) {
      case ListChange::Kind::kAppended:
        listBox->LinesAppended(1);
        break;
      case ListChange::Kind::kRemoved:
        listBox->LineRemoved(change.index);
        break;
      case ListChange::Kind::kReplaced:
        listBox->LineReplaced(change.index);
        break;
      case ListChange::Kind::kReset:
        listBox->LinesReset();
        break;
    }
    listBox->SelectLine(-1);
    listBox->ShowLine(change.line);
  }
  UpdateStatus();
}

void CdeviceSieveDlg::UpdateStatus() {
  DialogWindow* window = Window();
  // The list can change without a window, for instance when OpenFromPath is called before DoModal;
  // there is then no status to show.
  if (window == nullptr)
    return;
  window->SetControlUnicodeText(
      ids::kStatus, StatusText(m_history.Name(), m_devices.Count(), m_history.Changed()));
  const auto stateOf = [](bool enabled) {
    return enabled ? MenuItemState::kEnabled : MenuItemState::kDisabled;
  };
  window->SetSystemMenuItemState(kUndoCommand, stateOf(m_history.CanUndo()));
  window->SetSystemMenuItemState(kRedoCommand, stateOf(m_history.CanRedo()));
  window->SetSystemMenuItemState(kRestoreCommand, stateOf(RecoveryFileExists()));
}

void CdeviceSieveDlg::OnFind() {
  // The text is stored before the search runs, so F3 can repeat a search that found nothing. It is
  // copied, because typed is only a view of the box's string.
  CFindDlg find(m_strLastSearch, [this](std::string_view typed, SearchDirection direction) {
    m_strLastSearch = std::string(typed);
    return FindAndSelect(typed, direction);
  });
  find.DoModal();
}

void CdeviceSieveDlg::OnFindNext() {
  FindAgain(SearchDirection::kNext);
}

void CdeviceSieveDlg::OnFindPrevious() {
  FindAgain(SearchDirection::kPrevious);
}

// Before any search there is nothing to search again: the box asks for one.
void CdeviceSieveDlg::FindAgain(SearchDirection direction) {
  if (m_strLastSearch.empty()) {
    OnFind();
    return;
  }
  if (!FindAndSelect(m_strLastSearch, direction))
    MessageBox(NotFoundText(TrimQuery(m_strLastSearch)), std::nullopt, MessageIcon::kExclamation);
}

bool CdeviceSieveDlg::FindAndSelect(std::string_view typed, SearchDirection direction) {
  const LineQuery query = MakeLineQuery(typed, InstalledUsbIds());
  const int selected = SelectedIndex();
  // No selection is passed as an empty optional, because -1 cast to std::size_t would become the
  // largest index there is.
  const std::optional<std::size_t> found = FindMatchingLine(
      m_devices.Lines(), query,
      selected < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(selected)),
      direction);
  if (!found)
    return false;
  if (ListBoxView* listBox = DeviceListBox()) {
    listBox->SelectLine(static_cast<int>(*found));
    listBox->ShowLine(static_cast<int>(*found));
  }
  return true;
}

// The pointer leads into m_keySetting, so it must not be kept beyond the life of this window
// object.
const FileKey* CdeviceSieveDlg::KeyOrReport() {
  if (m_keySetting.key)
    return &*m_keySetting.key;
  MessageBox(MessageOf(m_keySetting.problem), std::nullopt, MessageIcon::kStop);
  return nullptr;
}

// For changes that touch the whole list, where announcing single lines would not do.
void CdeviceSieveDlg::ListReset() {
  if (ListBoxView* listBox = DeviceListBox())
    listBox->LinesReset();
}

// Looked up by id at each call and not stored, so no pointer can outlast the control.
ListBoxView* CdeviceSieveDlg::DeviceListBox() const {
  return ListBox(ids::kDeviceList);
}

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {}

}  // namespace devicesieve
