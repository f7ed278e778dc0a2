/*
 * Starts the program: takes the named lock, runs the main window modally while the lock object
 * lives, and returns false whether or not the window ran.
 */
#include "ui/device_sieve_app.h"

#include "ui/device_sieve_dlg.h"
#include "ui/framework/instance_lock.h"

namespace devicesieve {

const char kProgramVersion[] = DEVICESIEVE_VERSION;

bool CdeviceSieveApp::InitInstance() {
  const InstanceLock lock(kSingleInstanceName);
  if (lock.state() == InstanceLock::State::kHeldElsewhere)
    return false;
  CdeviceSieveDlg mainWindow;
  m_pMainWnd = &mainWindow;
  mainWindow.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

void CdeviceSieveApp::OnHelp() {
  ShowHelpBox();
}

}  // namespace devicesieve
