// deviceSieve's entry point on Windows: the application name from the program
// file, the Win32 back end of the window layer, and the one application object's
// InitInstance. The command line is not read.
#include "ui/win32/win32_api.h"

#include <filesystem>
#include <string>

#include "ui/device_sieve_app.h"
#include "ui/framework/application.h"
#include "ui/win32/win32_window_system.h"

namespace {

// The one application object, in static storage like the framework's.
devicesieve::CdeviceSieveApp theApp;

// The program file's path, however long, in wide characters.
std::filesystem::path ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  devicesieve::Win32WindowSystem windowSystem;
  devicesieve::SetWindowSystem(&windowSystem);
  devicesieve::SetApplicationName(devicesieve::ApplicationNameFromProgramPath(ProgramPath()));
  theApp.InitInstance();
  devicesieve::SetWindowSystem(nullptr);
  return 0;
}
