// What Qt itself draws for the program, on the real windows offscreen: its file
// dialogs, the question before a file is replaced and the buttons of every box
// in Chinese whatever the locale (the tests run under LC_ALL=C.UTF-8), Qt's
// English where its translations are missing, and help boxes that hide neither
// each other nor the main window's buttons on a 1920 x 1080 screen.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/ui_qt/qt_test_support.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_translations.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;

QString WithoutMnemonic(QString text) {
  return text.remove(QLatin1Char('&'));
}

// The standard button of the box; a widget that is no box with that button
// fails the test at once.
QAbstractButton& BoxButton(QWidget& widget, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(&widget);
  if (box == nullptr || box->button(which) == nullptr)
    FailMissingWidget(QStringLiteral("a message box button"));
  return *box->button(which);
}

QString LabelText(QWidget& dialog, const char* name) {
  auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
  if (label == nullptr)
    FailMissingWidget(QLatin1String(name));
  return label->text();
}

void Press(QWidget& window, int controlId) {
  ControlOf<QPushButton>(window, controlId).click();
}

void PressEscape(QWidget& window) {
  QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
}

// The main window run as the program runs it, with Qt's texts from the given
// folder, and a directory for files.
class QtOwnTextsTest : public QtWindowTest {
 protected:
  explicit QtOwnTextsTest(const QString& translationsFolder = QtTranslationsFolder())
      : translations_(translationsFolder) {
    app_.m_pMainWnd = &window_;
  }
  ~QtOwnTextsTest() override { app_.m_pMainWnd = nullptr; }

  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  void Run(UiScript& script) {
    script.Then("the main window, to close it", ActiveDialog(kMainDialogId),
                [](QWidget& window) { PressEscape(window); });
    window_.DoModal();
    EXPECT_TRUE(script.Done());
  }

  QtChineseTranslations translations_;
  QTemporaryDir dir_;
  CdeviceSieveApp app_;
  CdeviceSieveDlg window_;
};

TEST_F(QtOwnTextsTest, FileDialogsReplaceQuestionAndBoxesSpeakChinese) {
  ASSERT_EQ(translations_.Outcome(), QtTranslationsOutcome::kInstalled)
      << "Qt's translations are missing from " << QtTranslationsFolder().toStdString();
  // The sizes and dates that Qt writes, as in the file dialog's list, follow.
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
  const fs::path existing = NativePath(dir_.path()) / "existing.dsv";
  ASSERT_EQ(SaveDeviceListFile(existing, {}, *ReadFileKeySetting().key), SaveOutcome::Saved);

  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) { Press(window, ids::kOpen); })
      .Then("the open dialog", ActiveModal(),
            [](QWidget& dialog) {
              ASSERT_NE(qobject_cast<QFileDialog*>(&dialog), nullptr);
              EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打开"));
              EXPECT_EQ(LabelText(dialog, "fileNameLabel"), QStringLiteral("文件名称(&N)："));
              EXPECT_EQ(LabelText(dialog, "fileTypeLabel"), QStringLiteral("文件类型："));
              PressEscape(dialog);
            })
      .Then("the main window after opening nothing", ActiveDialog(kMainDialogId),
            [](QWidget& window) { Press(window, ids::kSave); })
      .Then("the save dialog", ActiveModal(),
            [&](QWidget& dialog) {
              ASSERT_NE(qobject_cast<QFileDialog*>(&dialog), nullptr);
              EXPECT_EQ(dialog.windowTitle(), QStringLiteral("另存为"));
              auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
              ASSERT_NE(name, nullptr);
              TypeOver(*name, ShownPath(existing));
              QTest::keyClick(name, Qt::Key_Return);
            })
      .Then("the question before replacing", ActiveModal(),
            [](QWidget& question) {
              EXPECT_EQ(BoxButton(question, QMessageBox::Yes).text(), QStringLiteral("是(&Y)"));
              EXPECT_EQ(BoxButton(question, QMessageBox::No).text(), QStringLiteral("否(&N)"));
              BoxButton(question, QMessageBox::No).click();
            })
      // Offscreen, nothing hands the activation back to the dialog.
      .Then(
          "the save dialog after No",
          []() -> QWidget* {
            return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          },
          [](QWidget& dialog) { qobject_cast<QFileDialog*>(&dialog)->reject(); })
      .Then("the main window after saving nothing", ActiveDialog(kMainDialogId),
            [](QWidget& window) { Press(window, ids::kEdit); })
      .Then("the refusal to edit without a selection", ActiveModal(), [](QWidget& box) {
        EXPECT_EQ(WithoutMnemonic(BoxButton(box, QMessageBox::Ok).text()), QStringLiteral("确定"));
        BoxButton(box, QMessageBox::Ok).click();
      });
  Run(script);
}

class MissingQtTranslationsTest : public QtOwnTextsTest {
 protected:
  MissingQtTranslationsTest() : QtOwnTextsTest(EmptyFolder()) {}

  static QString EmptyFolder() {
    static QTemporaryDir empty;
    return empty.path();
  }
};

TEST_F(MissingQtTranslationsTest, TheMainWindowStillOpensWithQtsEnglish) {
  EXPECT_EQ(translations_.Outcome(), QtTranslationsOutcome::kMissing);
  EXPECT_EQ(QLocale(), QLocale::system());
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) { Press(window, ids::kEdit); })
      .Then("the refusal to edit without a selection", ActiveModal(), [](QWidget& box) {
        EXPECT_EQ(WithoutMnemonic(BoxButton(box, QMessageBox::Ok).text()), QStringLiteral("OK"));
        BoxButton(box, QMessageBox::Ok).click();
      });
  Run(script);
}

TEST_F(QtOwnTextsTest, HelpBoxesHideNeitherEachOtherNorTheMainWindowsButtons) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080))
      << "the test runs on its own offscreen screen";
  UiScript script;
  script.Then("the main window", ActiveDialog(kMainDialogId), [](QWidget& window) {
    Press(window, ids::kHelp);
    const std::vector<QMessageBox*> one = VisibleHelpBoxes();
    ASSERT_EQ(one.size(), 1u);
    QMessageBox& first = *one.front();
    Press(window, ids::kHelp);
    QMessageBox* second = nullptr;
    for (QMessageBox* box : VisibleHelpBoxes()) {
      if (box != &first)
        second = box;
    }
    ASSERT_NE(second, nullptr);

    const QRect firstFrame = first.frameGeometry();
    const QRect secondFrame = second->frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(firstFrame)) << "first box outside the screen";
    EXPECT_TRUE(screen.contains(secondFrame)) << "second box outside the screen";
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
      const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_FALSE(firstFrame.intersects(onScreen)) << button->objectName().toStdString();
    }
    EXPECT_EQ(firstFrame.left(), window.frameGeometry().right() + 1 + 8);
    EXPECT_EQ(firstFrame.top(), window.frameGeometry().top());
    const int step = first.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &first);
    EXPECT_EQ(secondFrame.topLeft(), firstFrame.topLeft() + QPoint(step, step));
    // The first box's title bar stays in sight beside and above the second.
    const QRect firstTitleBar(firstFrame.topLeft(), QSize(firstFrame.width(), step));
    EXPECT_FALSE(secondFrame.contains(firstTitleBar));
    EXPECT_GT(step, 0);

    BoxButton(*second, QMessageBox::Ok).click();
    BoxButton(first, QMessageBox::Ok).click();
    // Offscreen, a closed window without owner hands the activation to nobody.
    window.activateWindow();
  });
  Run(script);
}

}  // namespace
}  // namespace devicesieve
