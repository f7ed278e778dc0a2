// The numbers that name the program's dialogs, controls, icon, strings and its
// system-menu commands. The Qt and any native back end use the same ids.
#pragma once

namespace devicesieve {

inline constexpr int kAboutDialogId = 100;
inline constexpr int kAboutItemStringId = 101;
inline constexpr int kMainDialogId = 102;
inline constexpr int kProgramIconId = 128;
inline constexpr int kEditorDialogId = 129;
inline constexpr int kCameraPickerDialogId = 130;
inline constexpr int kFindDialogId = 131;

// The items of the main window's system menu: multiples of 16 below 0xF000.
inline constexpr int kAboutCommand = 0x0010;
inline constexpr int kUndoCommand = 0x0020;
inline constexpr int kRedoCommand = 0x0030;
inline constexpr int kRestoreCommand = 0x0040;

namespace main_window_ids {
inline constexpr int kOpen = 1001;
inline constexpr int kSave = 1002;
inline constexpr int kDelete = 1003;
inline constexpr int kAdd = 1004;
inline constexpr int kDeviceList = 1005;
inline constexpr int kClear = 1007;
inline constexpr int kSort = 1008;
inline constexpr int kEdit = 1009;
inline constexpr int kHelp = 1010;
// The status line under the list: file name, number of lines, changed or not.
inline constexpr int kStatus = 1020;
}  // namespace main_window_ids

namespace editor_ids {
inline constexpr int kConfirm = 1006;
inline constexpr int kVid = 1007;
inline constexpr int kPid = 1008;
// HEIGHT has the smaller id although its row comes after WIDTH.
inline constexpr int kHeight = 1009;
inline constexpr int kWidth = 1010;
inline constexpr int kAssist = 1011;
inline constexpr int kSdk = 1012;
inline constexpr int kCustom = 1013;
inline constexpr int kReserve = 1014;
// Static texts that show the names of the typed VID and PID.
inline constexpr int kVendorName = 1015;
inline constexpr int kProductName = 1016;
inline constexpr int kPickCamera = 1017;
}  // namespace editor_ids

namespace find_ids {
inline constexpr int kText = 1001;
// 查找下一个 is the default button, IDOK; 取消 is IDCANCEL.
inline constexpr int kPrevious = 1002;
}  // namespace find_ids

namespace camera_picker_ids {
inline constexpr int kCameraList = 1001;
inline constexpr int kRefresh = 1002;
}  // namespace camera_picker_ids

}  // namespace devicesieve
