/*
 * Keeps the process-wide state: the current application, its name and the window system. Both
 * pointers are borrowed, not owned. A window system must be set before it is first asked for, or
 * the request throws.
 */
#include "ui/framework/application.h"

#include <stdexcept>
#include <utility>

#include "text/program_text.h"

namespace devicesieve {
namespace {

Application* theApplication = nullptr;
WindowSystem* theWindowSystem = nullptr;

std::string& StoredApplicationName() {
  static std::string name;
  return name;
}

}  // namespace

Application::Application() {
  theApplication = this;
}

Application::~Application() {
  // Destroying an older application must not unregister a newer one.
  if (theApplication == this)
    theApplication = nullptr;
}

Application* CurrentApplication() {
  return theApplication;
}

std::string ApplicationNameFromProgramPath(const std::filesystem::path& programPath) {
  // The name as UTF-8 on every platform: a Windows path holds wide characters.
  const std::u8string utf8Stem = programPath.stem().u8string();
  const std::string stem(utf8Stem.begin(), utf8Stem.end());
  if (std::optional<std::string> narrow = CodePage936FromUtf8(stem))
    return *narrow;
  std::string name;
  for (const char byte : stem) {
    // Keep ASCII, and let each UTF-8 sequence become one '?'.
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80)
      name += byte;
    // Only a lead byte, 0xC0 or above, adds the '?'. Continuation bytes, 0x80 to 0xBF, add
    // nothing, so the three bytes E4 BD A0 become one '?'.
    if (value >= 0xC0)
      name += '?';
  }
  return name;
}

const std::string& ApplicationName() {
  return StoredApplicationName();
}

void SetApplicationName(std::string name) {
  StoredApplicationName() = std::move(name);
}

WindowSystem& CurrentWindowSystem() {
  if (theWindowSystem == nullptr)
    throw std::logic_error("no window system is set");
  return *theWindowSystem;
}

void SetWindowSystem(WindowSystem* windowSystem) {
  theWindowSystem = windowSystem;
}

}  // namespace devicesieve
