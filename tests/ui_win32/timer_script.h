// Drives the program's real Win32 windows from inside their own modal loops: a
// thread timer runs the steps of a script one after another, each step retried
// on the next tick until it reports that it is done. Steps act by messages, as
// keyboard and mouse events are not delivered reliably everywhere; a step that
// sends a message which opens a box waits in the box's loop, where the next
// steps go on. A script
// that stalls fails the test and closes every box and dialog it finds, so the
// modal run returns.
#pragma once

#include "ui/win32/win32_api.h"

#include <functional>
#include <string>
#include <vector>

namespace devicesieve {

// True when done; false to be tried again on the next tick.
using TimerStep = std::function<bool()>;

class TimerScript {
 public:
  explicit TimerScript(std::vector<TimerStep> steps);
  ~TimerScript();
  TimerScript(const TimerScript&) = delete;
  TimerScript& operator=(const TimerScript&) = delete;

  bool Finished() const { return next_ >= steps_.size(); }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void RunNext();
  void CloseEverything() const;

  std::vector<TimerStep> steps_;
  std::size_t next_ = 0;
  int ticksOnStep_ = 0;
  bool abandoned_ = false;
  UINT_PTR timer_ = 0;
};

// The visible dialog-class windows of this thread other than the one given, the
// message boxes and dialogs that a step waits for.
std::vector<HWND> OpenDialogs(HWND except);
// The one open dialog with this caption (code page 936 bytes), or nullptr.
HWND FindDialog(HWND except, const std::string& caption);
std::string WindowText(HWND window);
// The text of a message box: its static control that is not the icon.
std::string MessageBoxText(HWND box);

}  // namespace devicesieve
