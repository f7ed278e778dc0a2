// The application object: one instance per user session, the main window run
// modally, and the end of the program when it closes. Nothing is read from the
// command line and nothing is stored.
#pragma once

#include "ui/framework/application.h"

namespace devicesieve {

// The name of the lock that marks the running instance.
inline constexpr char kSingleInstanceName[] = "{5C2E9A71-3D4B-4F60-8A26-E29A4C6D0F3B}";
// The project version (project() in CMakeLists.txt), as the build gives it.
extern const char kProgramVersion[];

class CdeviceSieveApp : public Application {
 public:
  // Runs the main window unless another instance is running; always false, so
  // the program then ends.
  bool InitInstance() override;
  // F1 in any of the program's windows shows the help box.
  void OnHelp() override;
};

}  // namespace devicesieve
