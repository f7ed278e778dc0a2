// The Windows back end of the window layer, written on the Win32 API: dialogs
// run by the system's dialog manager, its message boxes and its common file
// dialogs. Texts go through the narrow calls as code page 936 bytes; paths go
// through the wide ones and never through a code page.
#pragma once

#include "ui/win32/win32_api.h"

#include <string>
#include <string_view>

#include "ui/framework/window_system.h"

namespace devicesieve {

// The filter of a file dialog request ("DSV Files (*.dsv)|*.dsv||") as the list
// of NUL-ended descriptions and patterns, ended by a second NUL, that the common
// file dialogs take; the string holds both NULs. An empty filter gives an empty
// list.
std::wstring NativeFileFilter(std::string_view filter);

class Win32WindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<DialogWindow> CreateDialogWindow(Dialog& dialog,
                                                   const DialogTemplate& dialogTemplate,
                                                   DialogWindow* owner) override;
  // A box without owner runs its own message loop until it is closed, while
  // every window of the program stays usable, so the call returns only then. It
  // opens where PlaceHelpBox (help_box_placement.h) puts it, moved by a hook of
  // this thread as it is first activated, so that it hides neither the main
  // window's buttons nor another box without owner. A box with an owner keeps
  // the system's place.
  void ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                      MessageIcon icon) override;
  std::optional<std::filesystem::path> ShowFileDialog(DialogWindow* owner,
                                                      const FileDialogRequest& request) override;
};

}  // namespace devicesieve
