/*
 * Describes five dialogs as plain data: a frame with caption, style and font, then a list of
 * controls. Small helpers fill in the styles that buttons, edit boxes and labels share, and
 * controls with other needs are written out in full. Each public function builds its template at
 * the first call and returns the same object from then on. The order of a control list is the tab
 * order, so moving a row changes the way the Tab key travels.
 */
#include "ui/dialog_templates.h"

#include "text/program_text.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

using namespace style;

// Not a font of its own: Windows maps this name to a font that is installed.
constexpr char kShellDialogFont[] = "MS Shell Dlg";

// Leaves out the default-button flag; a row for a dialog's default button adds kButtonDefault
// itself.
constexpr std::uint32_t kButton = kChild | kVisible | kTabStop;
constexpr std::uint32_t kEdit = kChild | kVisible | kBorder | kTabStop | kEditAutoHScroll;
// In a Windows dialog kGroup starts a new group of controls, so each label begins its own and does
// not join the controls before it.
constexpr std::uint32_t kLabel = kChild | kVisible | kGroup;

// The last two values are the extended style and the icon id; a push button uses neither.
ControlTemplate Button(int id, std::u8string_view text, DialogRect rect) {
  return {id, ControlKind::kPushButton, ProgramText(text), rect, kButton, 0, 0};
}

// Starts without text, which the dialog fills in by id. kEditAutoHScroll lets the user type more
// than the box is wide.
ControlTemplate EditBox(int id, DialogRect rect) {
  return {id, ControlKind::kEditBox, {}, rect, kEdit, 0, 0};
}

// Labels share kNoControlId, so code cannot reach one of them by id. kExRight sets the text
// against the right edge: a label from x 18 with width 30 ends at 48, 10 units before the field at
// 58.
ControlTemplate Label(std::u8string_view text, DialogRect rect) {
  return {kNoControlId, ControlKind::kStaticText, ProgramText(text), rect, kLabel, kExRight, 0};
}

// A name from outside the program on a line of the editor's width (7 to 144,
// 9 high) from row y: one line, cut with an ellipsis, '&' shown as it is, no tab
// stop.
ControlTemplate NameLine(int id, int y) {
  constexpr std::uint32_t kStyle =
      kChild | kVisible | kStaticLeftNoWordWrap | kStaticNoPrefix | kStaticEndEllipsis;
  return {id, ControlKind::kStaticText, {}, {7, y, 137, 9}, kStyle, 0, 0};
}

DialogTemplate MakeMainWindowTemplate() {
  namespace ids = main_window_ids;
  DialogTemplate main;
  main.id = kMainDialogId;
  main.caption = "deviceSieve";
  // The last 12 units hold the status line.
  main.rect = {0, 0, 246, 181};
  // kThickFrame lets the user resize this window; the other dialogs have the fixed kModalFrame.
  main.style = kPopup | kVisible | kCaption | kSysMenu | kThickFrame | kMinimizeBox | kShellFont;
  // kExAcceptFiles is what lets files be dropped on the window, and kExAppWindow gives it a button
  // on the taskbar.
  main.exStyle = kExAcceptFiles | kExAppWindow;
  main.fontName = kShellDialogFont;
  main.fontPointSize = 9;
  // The rows do not follow the places on the screen: 编辑 stands at y 75, between 添加 at 58 and 删除 at
  // 92, but Tab reaches it after 整理.
  main.controls = {
      Button(ids::kOpen, u8"打开", {175, 14, 53, 14}),
      Button(ids::kSave, u8"保存", {175, 30, 53, 14}),
      {ids::kDeviceList,
       ControlKind::kListBox,
       {},
       {7, 5, 160, 157},
       kChild | kVisible | kTabStop | kBorder | kVScroll | kListNotify | kListNoIntegralHeight,
       0,
       0},
      Button(ids::kAdd, u8"添加", {175, 58, 53, 14}),
      Button(ids::kDelete, u8"删除", {175, 92, 53, 14}),
      Button(ids::kClear, u8"清空", {175, 109, 53, 14}),
      Button(ids::kSort, u8"整理", {175, 126, 53, 14}),
      Button(ids::kEdit, u8"编辑", {175, 75, 53, 14}),
      Button(ids::kHelp, u8"帮助", {175, 144, 53, 14}),
      {ids::kStatus,
       ControlKind::kStaticText,
       {},
       {7, 169, 232, 9},
       kChild | kVisible | kStaticNoPrefix | kStaticLeftNoWordWrap | kStaticEndEllipsis,
       0,
       0},
  };
  return main;
}

DialogTemplate MakeAboutTemplate() {
  DialogTemplate about;
  about.id = kAboutDialogId;
  about.caption = ProgramText(u8"关于 deviceSieve");
  about.rect = {0, 0, 170, 62};
  about.style = kPopup | kCaption | kSysMenu | kModalFrame | kShellFont;
  about.fontName = kShellDialogFont;
  about.fontPointSize = 9;
  // The icon control names its picture in the last value, by resource id, and has no text.
  about.controls = {
      {kNoControlId,
       ControlKind::kIcon,
       {},
       {14, 14, 21, 20},
       kChild | kVisible | kStaticIcon,
       0,
       kProgramIconId},
      {kNoControlId,
       ControlKind::kStaticText,
       ProgramText(u8"deviceSieve，1.0 版"),
       {42, 14, 114, 8},
       kChild | kVisible | kGroup | kStaticNoPrefix,
       0,
       0},
      {IDOK,
       ControlKind::kDefaultPushButton,
       ProgramText(u8"确定"),
       {113, 41, 50, 14},
       kChild | kVisible | kTabStop | kGroup | kButtonDefault,
       0,
       0},
  };
  return about;
}

DialogTemplate MakeEditorTemplate() {
  namespace ids = editor_ids;
  DialogTemplate editor;
  editor.id = kEditorDialogId;
  editor.caption = ProgramText(u8"添加设备");
  editor.rect = {0, 0, 151, 223};
  editor.style = kPopup | kCaption | kSysMenu | kModalFrame | kShellFont;
  editor.fontName = kShellDialogFont;
  editor.fontPointSize = 8;
  // The fields stand 18 units apart, each label 2 units below the top of its field: PID at 32 and
  // 34, WIDTH at 50 and 52. VID is the top field at y 14 but comes ninth in the list, after the
  // confirm button, so Tab reaches it there. The confirm button has its own id in place of IDOK.
  editor.controls = {
      EditBox(ids::kPid, {58, 32, 66, 14}),
      EditBox(ids::kWidth, {58, 50, 66, 14}),
      EditBox(ids::kHeight, {58, 68, 66, 14}),
      EditBox(ids::kAssist, {58, 86, 66, 14}),
      EditBox(ids::kSdk, {58, 104, 66, 14}),
      EditBox(ids::kCustom, {58, 122, 66, 14}),
      EditBox(ids::kReserve, {58, 140, 66, 14}),
      Button(ids::kConfirm, u8"确定", {72, 160, 52, 15}),
      EditBox(ids::kVid, {58, 14, 66, 14}),
      Label(u8"PID", {18, 34, 30, 14}),
      Label(u8"VID", {18, 16, 30, 14}),
      Label(u8"HEIGHT", {18, 70, 30, 14}),
      Label(u8"WIDTH", {18, 52, 30, 14}),
      Label(u8"ASSIST", {18, 88, 30, 14}),
      Label(u8"SDK", {18, 106, 30, 14}),
      Label(u8"CUSTOM", {18, 124, 30, 14}),
      Label(u8"RESERVE", {18, 142, 30, 14}),
      NameLine(ids::kVendorName, 179),
      NameLine(ids::kProductName, 189),
      Button(ids::kPickCamera, u8"选择已连接设备…", {18, 203, 106, 14}),
  };
  return editor;
}

DialogTemplate MakeCameraPickerTemplate() {
  namespace ids = camera_picker_ids;
  DialogTemplate picker;
  picker.id = kCameraPickerDialogId;
  picker.caption = ProgramText(u8"选择已连接设备");
  picker.rect = {0, 0, 250, 130};
  picker.style = kPopup | kCaption | kSysMenu | kModalFrame | kShellFont;
  picker.fontName = kShellDialogFont;
  picker.fontPointSize = 9;
  // The list and the buttons share their right edge: 7 + 236 and 193 + 50 both give 243. The list
  // ends at y 105, 6 units above the button row.
  picker.controls = {
      {ids::kCameraList,
       ControlKind::kListBox,
       {},
       {7, 7, 236, 98},
       kChild | kVisible | kTabStop | kBorder | kVScroll | kListNotify | kListNoIntegralHeight,
       0,
       0},
      Button(ids::kRefresh, u8"刷新", {7, 111, 50, 14}),
      {IDOK,
       ControlKind::kDefaultPushButton,
       ProgramText(u8"确定"),
       {136, 111, 50, 14},
       kButton | kButtonDefault,
       0,
       0},
      Button(IDCANCEL, u8"取消", {193, 111, 50, 14}),
  };
  return picker;
}

// One field and three buttons below it; the edit box reads any character.
DialogTemplate MakeFindTemplate() {
  namespace ids = find_ids;
  DialogTemplate find;
  find.id = kFindDialogId;
  find.caption = ProgramText(u8"查找");
  find.rect = {0, 0, 196, 48};
  find.style = kPopup | kCaption | kSysMenu | kModalFrame | kShellFont;
  find.fontName = kShellDialogFont;
  find.fontPointSize = 9;
  // CFindDlg writes and reads this field as UTF-8, so the search text need not fit code page 936.
  find.unicodeEditBoxes = true;
  // Three buttons of 58 units with gaps of 4 start at 7, 69 and 131 and end at 189, level with the
  // field. IDOK leads to CFindDlg::OnOK, kPrevious to its command table.
  find.controls = {
      EditBox(ids::kText, {7, 7, 182, 14}),
      {IDOK,
       ControlKind::kDefaultPushButton,
       ProgramText(u8"查找下一个"),
       {7, 27, 58, 14},
       kButton | kButtonDefault,
       0,
       0},
      Button(ids::kPrevious, u8"查找上一个", {69, 27, 58, 14}),
      Button(IDCANCEL, u8"取消", {131, 27, 58, 14}),
  };
  return find;
}

}  // namespace

const DialogTemplate& MainWindowTemplate() {
  // Building at the first call keeps ProgramText out of static initialisation, whose order across
  // source files is not fixed.
  static const DialogTemplate main = MakeMainWindowTemplate();
  return main;
}

const DialogTemplate& AboutTemplate() {
  static const DialogTemplate about = MakeAboutTemplate();
  return about;
}

const DialogTemplate& EditorTemplate() {
  static const DialogTemplate editor = MakeEditorTemplate();
  return editor;
}

const DialogTemplate& FindTemplate() {
  static const DialogTemplate find = MakeFindTemplate();
  return find;
}

const DialogTemplate& CameraPickerTemplate() {
  static const DialogTemplate picker = MakeCameraPickerTemplate();
  return picker;
}

}  // namespace devicesieve
