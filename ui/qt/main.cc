// deviceSieve's entry point on Qt: the Qt application with Qt's own texts in
// Chinese, the back end of the window layer, the application name from the
// program file, and the one application object's InitInstance. Arguments are
// not read; Qt gets none.
#include <QApplication>

#include "file/replace_file.h"
#include "ui/device_sieve_app.h"
#include "ui/framework/application.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_translations.h"
#include "ui/qt/qt_window_system.h"
#include "ui/qt/resource_icons.h"
#include "ui/qt/session_end.h"
#include "ui/resource_ids.h"

namespace {

// The one application object, in static storage like the framework's.
devicesieve::CdeviceSieveApp theApp;

}  // namespace

int main(int argc, char** argv) {
  devicesieve::PrepareProcessForSaves(devicesieve::SaveSignals::Delivered);
  // Qt would otherwise take options such as -style or -platform from the
  // command line; the program reads no command line at all.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication qtApplication(qtArgc, argv);
  QApplication::setApplicationVersion(devicesieve::kProgramVersion);
  QApplication::setDesktopFileName("devicesieve");
  QApplication::setWindowIcon(devicesieve::ResourceIcon(devicesieve::kProgramIconId));
  // Every text of the program is Chinese, so Qt's dialogs and buttons speak it
  // too, whatever the user's locale.
  const devicesieve::QtChineseTranslations qtTexts(devicesieve::QtTranslationsFolder());

  devicesieve::QtWindowSystem windowSystem;
  devicesieve::SetWindowSystem(&windowSystem);
  devicesieve::SetApplicationName(devicesieve::ApplicationNameFromProgramPath(
      devicesieve::NativePath(QApplication::applicationFilePath())));

  // SIGTERM, SIGHUP and the session's end keep an unsaved list, as closing does.
  const devicesieve::SessionEndWatcher sessionEnd;
  theApp.InitInstance();
  devicesieve::SetWindowSystem(nullptr);
  return 0;
}
