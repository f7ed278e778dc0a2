// The application object and the process-wide state of the window layer: the
// one application, its main window, its name (which titles every message box
// without a caption of its own) and the back end in use. Start-up code sets
// these once; tests set them per test.
#pragma once

#include <filesystem>
#include <string>

namespace devicesieve {

class Dialog;
class WindowSystem;

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The program's work; the process ends when it returns.
  virtual bool InitInstance() = 0;
  // The help command (F1 in any of the program's windows).
  virtual void OnHelp() {}

  // The window that owns dialogs opened without a parent, while it runs.
  Dialog* m_pMainWnd = nullptr;
};

// The one application, or nullptr before it is constructed and after it ends.
Application* CurrentApplication();

// The program file's base name without its extension, in code page 936;
// characters that code page 936 cannot hold become '?'.
std::string ApplicationNameFromProgramPath(const std::filesystem::path& programPath);
const std::string& ApplicationName();
void SetApplicationName(std::string name);

// The back end that draws the windows. Throws std::logic_error when none is set.
WindowSystem& CurrentWindowSystem();
void SetWindowSystem(WindowSystem* windowSystem);

}  // namespace devicesieve
