/*
 * Runs a test's steps from inside the event loop, where they go on while a modal run blocks the
 * test body. A chain of single-shot timers polls the finder of the front step; once it gives a
 * widget, the step leaves the queue and its action gets that widget. When a step times out, the
 * same chain closes open windows on each tick instead. Windows are recognised by object names such
 * as "dialog-102", and the typing and pasting helpers then send key events straight to the widget.
 */
#include "tests/ui_qt/qt_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <utility>

#include "ui/framework/application.h"

namespace devicesieve {
namespace {

// Generous, so that a slow shared machine never fails a test; a step that is
// going to happen happens within milliseconds.
constexpr qint64 kStepLimitMilliseconds = 20000;
constexpr int kPollMilliseconds = 10;

// One QApplication for the whole test program; tests that need none still run
// with it. Listing the tests makes none, so discovery needs no display.
class QtApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps referring to argc and argv for its whole life, so they are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "ui_qt_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }

  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] testing::Environment* const kQtApplicationEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

bool IsProgramDialog(const QWidget& widget) {
  return widget.objectName().startsWith(QStringLiteral("dialog-"));
}

}  // namespace

QtWindowTest::QtWindowTest() : savedName_(ApplicationName()) {
  SetWindowSystem(&windowSystem_);
  SetApplicationName("deviceSieve");
}

QtWindowTest::~QtWindowTest() {
  // The global pointer is cleared here, before the member windowSystem_ is destroyed.
  SetWindowSystem(nullptr);
  SetApplicationName(savedName_);
  // Boxes without owner outlive the call that showed them.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(widget) != nullptr)
      delete widget;
  }
}

UiScript::UiScript() : timerContext_(std::make_unique<QObject>()) {
  waitingSince_ = QDateTime::currentMSecsSinceEpoch();
  Schedule();
}

UiScript::~UiScript() {
  // Destroying the context object cancels the pending tick, whose lambda holds this.
  timerContext_.reset();
  if (!steps_.empty() && !givenUp_) {
    ADD_FAILURE() << "the script ended before the step \"" << steps_.front().what << "\" ran";
  }
}

UiScript& UiScript::Then(std::string what, Finder finder, Action action) {
  steps_.push_back({std::move(what), std::move(finder), std::move(action)});
  return *this;
}

void UiScript::Schedule() {
  QTimer::singleShot(kPollMilliseconds, timerContext_.get(), [this] { Tick(); });
}

void UiScript::Tick() {
  if (givenUp_) {
    EscapeEverything();
    Schedule();
    return;
  }
  // The chain ends here without a new tick, so steps must be queued before the event loop first
  // fires the timer.
  if (steps_.empty())
    return;
  QWidget* widget = steps_.front().finder();
  if (widget == nullptr) {
    // The wait counts from the moment the previous step's widget was found, so time spent in that
    // step's action counts too.
    if (QDateTime::currentMSecsSinceEpoch() - waitingSince_ > kStepLimitMilliseconds) {
      ADD_FAILURE() << "gave up waiting for " << steps_.front().what;
      givenUp_ = true;
    }
    Schedule();
    return;
  }
  // The step is taken off the queue before its action runs, because a nested tick looks at the
  // front; the local copy keeps the action alive meanwhile.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  waitingSince_ = QDateTime::currentMSecsSinceEpoch();
  // The next tick is due before the action runs, so that it also runs inside
  // any modal run the action starts.
  Schedule();
  step.action(*widget);
}

void UiScript::EscapeEverything() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible())
      continue;
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      // Ends the box with OK as its result, whichever buttons it has.
      box->done(QMessageBox::Ok);
      continue;
    }
    if (IsProgramDialog(*widget)) {
      // A real key press takes the path a user's Esc takes; other dialogs, such as file dialogs,
      // are rejected directly below.
      QTest::keyClick(widget, Qt::Key_Escape);
      continue;
    }
    if (auto* dialog = qobject_cast<QDialog*>(widget))
      dialog->reject();
  }
}

UiScript::Finder ActiveDialog(int templateId) {
  const QString name = QStringLiteral("dialog-%1").arg(templateId);
  return [name]() -> QWidget* {
    QWidget* window = QApplication::activeWindow();
    return window != nullptr && window->objectName() == name ? window : nullptr;
  };
}

UiScript::Finder ActiveModal() {
  return []() -> QWidget* {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->isActiveWindow() ? modal : nullptr;
  };
}

QLineEdit& EditOf(QWidget& window, int controlId) {
  return ControlOf<QLineEdit>(window, controlId);
}

void TypeText(QWidget& widget, const QString& text) {
  for (qsizetype at = 0; at < text.size();) {
    // A surrogate pair goes out as one key press: "a" followed by U+1F600 has size 3, and at runs
    // 0, 1, 3.
    const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(at, length);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
    at += length;
  }
}

void TypeOver(QLineEdit& edit, const QString& text) {
  edit.setFocus(Qt::OtherFocusReason);
  edit.selectAll();
  // Empty text would send no key at all and leave the old text selected, so Delete removes it.
  if (text.isEmpty()) {
    QTest::keyClick(&edit, Qt::Key_Delete);
    return;
  }
  TypeText(edit, text);
}

void PasteOver(QLineEdit& edit, const QString& text) {
  edit.setFocus(Qt::OtherFocusReason);
  edit.selectAll();
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), text) << "the paste did not reach the box";
}

std::vector<QMessageBox*> VisibleHelpBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible() && box->windowTitle() == QStringLiteral("帮助"))
      boxes.push_back(box);
  }
  return boxes;
}

void FailMissingWidget(const QString& name) {
  ADD_FAILURE() << "the window has no widget named " << name.toStdString();
  // Callers need a reference to return, and without a widget there is none, so the whole test
  // program stops.
  std::abort();
}

}  // namespace devicesieve
