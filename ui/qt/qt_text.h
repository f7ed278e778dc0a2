// The one place where the program's code page 936 bytes and its paths meet Qt's
// strings. Showing a text is lossy only on the screen: the caller's bytes stay as
// they are. Paths keep the platform's native bytes and never pass through code
// page 936.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace devicesieve {

// Undecodable bytes show as U+FFFD.
QString ShownText(std::string_view cp936);
// Characters that code page 936 cannot hold become '?'.
std::string ProgramBytes(const QString& text);

QString ShownPath(const std::filesystem::path& path);
std::filesystem::path NativePath(const QString& path);

}  // namespace devicesieve
