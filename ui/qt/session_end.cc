/*
 * Carries a signal into the event loop through a pipe: the handler writes a byte, the notifier
 * wakes on the read end, and OnSignal drains the pipe, tells the main window and exits the loops.
 * A session manager's request tells the main window too, but leaves the loops running.
 */
#include "ui/qt/session_end.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "ui/framework/application.h"
#include "ui/framework/dialog.h"

namespace devicesieve {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The write end of the watcher's pipe, for the handler.
volatile sig_atomic_t signalPipe = -1;

void OnSignalArrived(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a byte that wakes the watcher.
  if (signalPipe >= 0 && ::write(signalPipe, &byte, 1) < 0) {
  }
  errno = savedErrno;
}

void EndSessionOfMainWindow() {
  Application* application = CurrentApplication();
  if (application != nullptr && application->m_pMainWnd != nullptr)
    application->m_pMainWnd->HandleEndSession();
}

}  // namespace

SessionEndWatcher::SessionEndWatcher() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { OnSignal(); });
  signalPipe = pipe_[1];
  struct sigaction action {};
  action.sa_handler = &OnSignalArrived;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals)
    ::sigaction(signal, &action, nullptr);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(application, &QGuiApplication::commitDataRequest, notifier_.get(),
                     [](QSessionManager&) { EndSessionOfMainWindow(); });
  }
}

SessionEndWatcher::~SessionEndWatcher() {
  // The handlers go before the pipe is closed, so that none writes to a closed or reused
  // descriptor.
  for (const int signal : kSignals)
    ::signal(signal, SIG_DFL);
  signalPipe = -1;
  notifier_.reset();
  for (const int end : pipe_) {
    if (end >= 0)
      ::close(end);
  }
}

void SessionEndWatcher::OnSignal() {
  char bytes[16];
  // Several signals may have left bytes; any left unread would wake the notifier again. The
  // non-blocking read end makes the loop stop once the pipe is empty.
  while (::read(pipe_[0], bytes, sizeof(bytes)) > 0) {
  }
  EndSessionOfMainWindow();
  QCoreApplication::exit(0);
}

}  // namespace devicesieve
