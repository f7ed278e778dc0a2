// The main window: the device list in a list box, the buttons that open, save,
// add, edit, delete, clear and sort it, the help box, file drops and the About
// item; undo and redo of every change (ListHistory), a status line, and the
// unsaved list kept in the recovery file whenever the window ends, to be
// restored from the menu. The window holds the DeviceList itself and tells the
// list box of each change, so every line keeps its exact bytes whatever the
// display can show.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_list.h"
#include "core/line_search.h"
#include "core/list_history.h"
#include "file/file_key.h"
#include "ui/device_list_owner.h"
#include "ui/framework/dialog.h"

namespace devicesieve {

// The help text in a box without owner: it blocks no window, and each call
// opens another box.
void ShowHelpBox();

// True when the path's last three bytes are exactly "dsv" (case counts).
bool HasDeviceListSuffix(const std::filesystem::path& path);

// The status line, UTF-8: "devices.dsv · 200 行 · 已修改"; 未命名 without a name,
// and without the last part while the list is unchanged.
std::string StatusText(const std::filesystem::path& name, int lines, bool changed);

class CdeviceSieveDlg : public Dialog, public DeviceListOwner {
 public:
  // The undo history keeps its steps within historyMemory bytes.
  explicit CdeviceSieveDlg(std::size_t historyMemory = kDefaultHistoryMemory);

  // Remembers the path, empties the list before the file is touched, then fills
  // it from the file or reports why it could not be read.
  void OpenFromPath(const std::filesystem::path& path);

  const DeviceList& Devices() const override { return m_devices; }
  int SelectedIndex() const override;
  const std::filesystem::path& RememberedPath() const { return m_strPath; }
  const ListHistory& History() const { return m_history; }

  // Writes a changed list to the recovery file; an unchanged list, or a file
  // that cannot be written, leaves everything as it is, without a word.
  void KeepUnsavedList();
  // The text of the last search, UTF-8; empty before the first.
  const std::string& LastSearch() const { return m_strLastSearch; }

 protected:
  bool OnInitDialog() override;
  bool RouteCommand(int id) override;
  bool RouteKey(KeyChord chord, int focusedControl) override;
  void OnDropFiles(const std::vector<std::filesystem::path>& paths) override;
  void OnSysCommand(int command) override;
  void OnEndSession() override;
  void OnDestroy() override;

 private:
  void OnOpen();
  void OnSave();
  void OnAdd();
  void OnDelete();
  void OnEdit();
  void OnClear();
  void OnSort();
  void OnHelp();
  void OnUndo();
  void OnRedo();
  void OnRestore();
  // 查找 (Ctrl+F) opens the find box; F3 and Shift+F3 search again without it.
  void OnFind();
  void OnFindNext();
  void OnFindPrevious();
  void FindAgain(SearchDirection direction);
  // Selects the matching line after or before the selected one and shows it;
  // false when no line matches.
  bool FindAndSelect(std::string_view typed, SearchDirection direction);

  // Shows what an undo or redo did: no line selected, the line it touched in view.
  void ShowChange(ListChange change);
  // The status line and the menu items' states, once per change.
  void UpdateStatus();

  // The file key, or nothing after telling the user why the setting is unusable.
  const FileKey* KeyOrReport();
  void ListReset();
  // The list box while the window runs, nullptr before and after.
  ListBoxView* DeviceListBox() const;

  FileKeySetting m_keySetting;
  DeviceList m_devices;
  ListHistory m_history;
  std::filesystem::path m_strPath;
  std::string m_strLastSearch;
};

class CAboutDlg : public Dialog {
 public:
  CAboutDlg();
};

}  // namespace devicesieve
