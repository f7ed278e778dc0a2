// The main window: the device list in a list box, the buttons that open, save,
// add, edit, delete, clear and sort it, the help box, file drops and the About
// item. The window holds the DeviceList itself and tells the list box of each
// change, so every line keeps its exact bytes whatever the display can show.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_list.h"
#include "core/line_search.h"
#include "file/file_key.h"
#include "ui/device_list_owner.h"
#include "ui/framework/dialog.h"

namespace devicesieve {

// The help text in a box without owner: it blocks no window, and each call
// opens another box.
void ShowHelpBox();

// True when the path's last three bytes are exactly "dsv" (case counts).
bool HasDeviceListSuffix(const std::filesystem::path& path);

class CdeviceSieveDlg : public Dialog, public DeviceListOwner {
 public:
  CdeviceSieveDlg();

  // Remembers the path, empties the list before the file is touched, then fills
  // it from the file or reports why it could not be read.
  void OpenFromPath(const std::filesystem::path& path);

  const DeviceList& Devices() const override { return m_devices; }
  int SelectedIndex() const override;
  const std::filesystem::path& RememberedPath() const { return m_strPath; }
  // The text of the last search, UTF-8; empty before the first.
  const std::string& LastSearch() const { return m_strLastSearch; }

 protected:
  bool OnInitDialog() override;
  bool RouteCommand(int id) override;
  bool RouteKey(KeyChord chord, int focusedControl) override;
  void OnDropFiles(const std::vector<std::filesystem::path>& paths) override;
  void OnSysCommand(int command) override;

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
  // 查找 (Ctrl+F) opens the find box; F3 and Shift+F3 search again without it.
  void OnFind();
  void OnFindNext();
  void OnFindPrevious();
  void FindAgain(SearchDirection direction);
  // Selects the matching line after or before the selected one and shows it;
  // false when no line matches.
  bool FindAndSelect(std::string_view typed, SearchDirection direction);

  // Greys out the menu items that have nothing to act on.
  void UpdateMenu();

  // The file key, or nothing after telling the user why the setting is unusable.
  const FileKey* KeyOrReport();
  void ListReset();
  // The list box while the window runs, nullptr before and after.
  ListBoxView* DeviceListBox() const;

  FileKeySetting m_keySetting;
  DeviceList m_devices;
  std::filesystem::path m_strPath;
  std::string m_strLastSearch;
};

class CAboutDlg : public Dialog {
 public:
  CAboutDlg();
};

}  // namespace devicesieve
