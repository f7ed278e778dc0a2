// Draws the program's three dialogs as the Qt back end builds them from their
// templates, offscreen, into PNG files, so that their layout and their Chinese
// texts can be looked at without a display: render_dialogs OUTDIR.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/program_text.h"
#include "ui/dialog_templates.h"
#include "ui/framework/application.h"
#include "ui/framework/dialog.h"
#include "ui/qt/dialog_layout.h"
#include "ui/qt/qt_dialog_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_system.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

// The client area under a strip that carries the caption, since an offscreen
// window has no frame of its own.
QPixmap WithCaption(const QPixmap& client, const QString& caption, const QFont& font) {
  // With a font 16 pixels high the strip is 24, so a 300 x 200 client area gives a 300 x 224
  // picture.
  const int stripHeight = QFontMetrics(font).height() + 8;
  QPixmap framed(client.width(), client.height() + stripHeight);
  framed.fill(QColor(0x3a, 0x5f, 0x8f));
  QPainter painter(&framed);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The caption keeps 6 pixels free on the left and on the right, hence the width less 12.
  painter.drawText(QRect(6, 0, client.width() - 12, stripHeight), Qt::AlignVCenter, caption);
  painter.drawPixmap(0, stripHeight, client);
  return framed;
}

// Builds one dialog without an owner, fills it, shows it just long enough to grab its picture, and
// returns false when the PNG cannot be saved.
bool Render(QtWindowSystem& windowSystem, const DialogTemplate& dialogTemplate,
            const std::vector<std::pair<int, std::u8string_view>>& texts, const QString& path) {
  Dialog dialog(dialogTemplate);
  std::unique_ptr<DialogWindow> window =
      windowSystem.CreateDialogWindow(dialog, dialogTemplate, nullptr);
  for (const auto& [controlId, text] : texts)
    window->SetControlText(controlId, ProgramText(text));
  DeviceLines lines;
  for (const char8_t* line :
       {u8"1a2b_0c3d_0640_0480_00_00_00_00", u8"1a2b_0c3e_1280_0720_01_00_02_00",
        u8"中文_0c3f_1920_1080_02_01_00_00"})
    lines.Append(ProgramText(line));
  // A null list box means there is nowhere to show the sample rows, and they are skipped.
  if (ListBoxView* listBox = window->ListBox(main_window_ids::kDeviceList)) {
    listBox->Attach(&lines);
  }
  // The cast relies on windowSystem being the Qt one, whose windows are QtDialogWindow objects.
  QDialog& widget = static_cast<QtDialogWindow&>(*window).Widget();
  widget.show();
  // No event loop runs here, so the events that showing has queued are handled by hand before the
  // grab.
  QApplication::processEvents();
  const QPixmap image = WithCaption(widget.grab(), widget.windowTitle(), widget.font());
  widget.hide();
  // lines is declared after window and so destroyed before it; detaching keeps the list box from
  // pointing at rows that are gone.
  if (ListBoxView* listBox = window->ListBox(main_window_ids::kDeviceList)) {
    listBox->Attach(nullptr);
  }
  return image.save(path, "PNG");
}

int RenderAll(const QString& outputDirectory) {
  if (!QDir().mkpath(outputDirectory)) {
    std::fprintf(stderr, "render_dialogs: cannot make %s\n", qPrintable(outputDirectory));
    return 1;
  }
  QtWindowSystem windowSystem;
  SetWindowSystem(&windowSystem);
  SetApplicationName("deviceSieve");
  namespace editor = editor_ids;
  const struct {
    const DialogTemplate& dialogTemplate;
    const char* fileName;
    std::vector<std::pair<int, std::u8string_view>> texts;
  } kDialogs[] = {
      {MainWindowTemplate(), "main-window-102.png", {}},
      {AboutTemplate(), "about-100.png", {}},
      {EditorTemplate(),
       "editor-129.png",
       {{editor::kVid, u8"1a2b"},
        {editor::kPid, u8"中文"},
        {editor::kWidth, u8"640"},
        {editor::kHeight, u8"480"},
        {editor::kAssist, u8"0"},
        {editor::kSdk, u8"0"},
        {editor::kCustom, u8"0"},
        {editor::kReserve, u8"0"}}},
  };
  int failures = 0;
  for (const auto& dialog : kDialogs) {
    const QString path = QDir(outputDirectory).filePath(QString::fromLatin1(dialog.fileName));
    // A failed picture is counted and the loop goes on, so the remaining dialogs are still drawn;
    // a single failure makes the result 1.
    if (!Render(windowSystem, dialog.dialogTemplate, dialog.texts, path)) {
      std::fprintf(stderr, "render_dialogs: cannot write %s\n", qPrintable(path));
      ++failures;
      continue;
    }
    std::printf("%s\n", qPrintable(path));
  }
  // windowSystem is a local of this function, so the global pointer to it must be cleared before
  // returning.
  SetWindowSystem(nullptr);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_dialogs OUTDIR\n");
    // A wrong call gives 2, which sets it apart from the 1 of a failed drawing.
    return 2;
  }
  // The pictures must not depend on a display or its scaling.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt reads the platform name while constructing the application, so the variable has to be set
  // first; widgets and pixmaps in turn need the application to exist.
  QApplication application(argc, argv);
  return devicesieve::RenderAll(QString::fromLocal8Bit(argv[1]));
}
