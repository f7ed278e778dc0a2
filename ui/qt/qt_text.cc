/*
 * Converts between code page 936 bytes and Qt strings by way of UTF-8, and between filesystem
 * paths and Qt strings by way of QFile's file name encoding.
 */
#include "ui/qt/qt_text.h"

#include <QByteArray>
#include <QFile>

#include "text/program_text.h"

namespace devicesieve {

QString ShownText(std::string_view cp936) {
  const std::string utf8 = Utf8FromCodePage936Lossy(cp936);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ProgramBytes(const QString& text) {
  return CodePage936FromUtf8Lossy(text.toStdString());
}

QString ShownPath(const std::filesystem::path& path) {
  // Binds to std::string only where a path's native character is char, as on POSIX systems.
  const std::string& native = path.native();
  return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

std::filesystem::path NativePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace devicesieve
