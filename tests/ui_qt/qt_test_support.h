// Support for tests that drive the Qt back end's real widgets offscreen: the
// QApplication for the whole test program, the back end installed for one test,
// and a script of steps that runs while a modal run blocks the test.
#pragma once

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/qt_window_system.h"

class QLineEdit;
class QMessageBox;

namespace devicesieve {

// Installs a QtWindowSystem and the application name "deviceSieve" for one
// test, and puts back what was there before.
class QtWindowTest : public testing::Test {
 protected:
  QtWindowTest();
  ~QtWindowTest() override;

  QtWindowSystem windowSystem_;

 private:
  std::string savedName_;
};

// Steps run against the windows while a modal run blocks the test's own code.
// Each step waits, by polling, until its finder gives a widget, then acts on it;
// an action may itself block in a nested run, and the next steps go on inside
// it. A step that waits too long fails the test, and the script then presses
// Esc in every open dialog and OK in every box, so the run ends.
class UiScript {
 public:
  using Finder = std::function<QWidget*()>;
  using Action = std::function<void(QWidget&)>;

  UiScript();
  ~UiScript();
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  UiScript& Then(std::string what, Finder finder, Action action);
  // True when every step has run.
  bool Done() const { return steps_.empty() && !givenUp_; }

 private:
  struct Step {
    std::string what;
    Finder finder;
    Action action;
  };

  void Schedule();
  void Tick();
  void EscapeEverything();

  std::deque<Step> steps_;
  std::unique_ptr<QObject> timerContext_;
  qint64 waitingSince_ = 0;
  bool givenUp_ = false;
};

// Finders. As a user acts only on the active window, each waits for its
// window to be active: a dialog by its template id, or the modal widget in
// front (a box, a file dialog, an owned dialog).
UiScript::Finder ActiveDialog(int templateId);
UiScript::Finder ActiveModal();

// The help boxes on the screen: the visible message boxes captioned 帮助.
std::vector<QMessageBox*> VisibleHelpBoxes();

// The control of a window by its id; a missing control fails the test at once.
template <class Widget>
Widget& ControlOf(QWidget& window, int controlId);
QLineEdit& EditOf(QWidget& window, int controlId);

// Types the text as key presses that carry it, one character at a time, into
// the widget, which should have the focus.
void TypeText(QWidget& widget, const QString& text);
// Replaces the edit box's whole text as typing over a selection does.
void TypeOver(QLineEdit& edit, const QString& text);
// Replaces the edit box's whole text by pasting the text from the clipboard with
// Ctrl+V, which, unlike typing, can bring in any character.
void PasteOver(QLineEdit& edit, const QString& text);

[[noreturn]] void FailMissingWidget(const QString& name);

template <class Widget>
Widget& ControlOf(QWidget& window, int controlId) {
  const QString name = QStringLiteral("control-%1").arg(controlId);
  auto* widget = window.findChild<Widget*>(name);
  if (widget == nullptr)
    FailMissingWidget(name);
  return *widget;
}

}  // namespace devicesieve
