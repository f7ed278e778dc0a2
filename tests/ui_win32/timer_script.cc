#include "tests/ui_win32/timer_script.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

constexpr UINT kTickMilliseconds = 20;
// A step that is not done after this many ticks (ten seconds) stalls the script.
constexpr int kTicksPerStep = 500;

TimerScript* currentScript = nullptr;

std::string ClassName(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

}  // namespace

TimerScript::TimerScript(std::vector<TimerStep> steps) : steps_(std::move(steps)) {
  currentScript = this;
  timer_ = ::SetTimer(nullptr, 0, kTickMilliseconds, &TimerScript::Tick);
}

TimerScript::~TimerScript() {
  ::KillTimer(nullptr, timer_);
  currentScript = nullptr;
  EXPECT_TRUE(Finished()) << "the script stopped at step " << next_ + 1 << " of " << steps_.size();
}

void CALLBACK TimerScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (currentScript != nullptr)
    currentScript->RunNext();
}

// A step may block in a modal loop it opened, in which the timer ticks again:
// the script has moved past it by then, so the next steps run inside that loop.
void TimerScript::RunNext() {
  if (abandoned_) {
    CloseEverything();
    return;
  }
  if (Finished())
    return;
  const std::size_t step = next_;
  const int ticks = ticksOnStep_;
  ++next_;
  ticksOnStep_ = 0;
  if (steps_[step]() || next_ != step + 1)
    return;
  next_ = step;
  ticksOnStep_ = ticks + 1;
  if (ticksOnStep_ > kTicksPerStep) {
    ADD_FAILURE() << "step " << step + 1 << " was never done";
    abandoned_ = true;
  }
}

// The close box ends a message box, and any dialog with its Cancel command.
void TimerScript::CloseEverything() const {
  for (HWND dialog : OpenDialogs(nullptr))
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
}

std::vector<HWND> OpenDialogs(HWND except) {
  struct Search {
    HWND except;
    std::vector<HWND> found;
  } search{except, {}};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        if (window != s.except && ::IsWindowVisible(window) && ClassName(window) == "#32770")
          s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDialog(HWND except, const std::string& caption) {
  for (HWND dialog : OpenDialogs(except)) {
    if (WindowText(dialog) == caption)
      return dialog;
  }
  return nullptr;
}

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextA(window, text.data(), length + 1)));
  return text;
}

std::string MessageBoxText(HWND box) {
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (ClassName(child) != "Static")
      continue;
    if ((::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      continue;
    const std::string text = WindowText(child);
    if (!text.empty())
      return text;
  }
  return {};
}

}  // namespace devicesieve
