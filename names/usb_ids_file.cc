/*
 * Builds an ordered list of candidate paths, reads the first one that passes the checks, and
 * parses it into a database held in a function-local static. The first lookup runs that whole
 * chain and later ones reuse its result, so a file changed afterwards goes unnoticed. A refused
 * file comes back as an empty optional, which moves the search to the next path.
 */
#include "names/usb_ids_file.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace devicesieve {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}  // namespace

std::vector<fs::path> UsbIdsSources(const fs::path& setting, const fs::path& programFile) {
  std::vector<fs::path> sources;
  if (!setting.empty()) {
    sources.push_back(setting);
  }
  sources.emplace_back("/usr/share/misc/usb.ids");
  sources.emplace_back("/usr/share/hwdata/usb.ids");
  if (!programFile.empty()) {
#ifdef _WIN32
    sources.push_back(programFile.parent_path() / "usb.ids");
#else
    // For /usr/bin/tool this gives /usr/bin/../share/devicesieve/usb.ids; the ".." is left for the
    // system to resolve.
    sources.push_back(programFile.parent_path() / ".." / "share" / "devicesieve" / "usb.ids");
#endif
  }
  return sources;
}

std::optional<std::string> ReadUsbIdsFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) {
    return std::nullopt;
  }
  const std::uintmax_t expected = fs::file_size(path, error);
  if (error || expected > kMaxUsbIdsSize) {
    return std::nullopt;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  // Ask for one byte more than the size found above, and go on reading only when
  // the file grew since, up to one byte past the limit, so that a file that keeps
  // growing is refused rather than read without end.
  std::string text;
  std::size_t size = 0;
  // A 100-byte file is asked for 101 bytes and yields 100, so one read ends the loop.
  auto wanted = static_cast<std::size_t>(expected) + 1;
  for (;;) {
    text.resize(size + wanted);
    stream.read(text.data() + size, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(stream.gcount());
    size += got;
    if (size > kMaxUsbIdsSize) {
      return std::nullopt;
    }
    if (got < wanted) {
      break;
    }
    wanted = kReadChunk;
  }
  // Reaching the end sets eofbit and failbit too, so only badbit marks a real read error.
  if (stream.bad()) {
    return std::nullopt;
  }
  // Cuts off the zero bytes that the last resize added beyond what was read.
  text.resize(size);
  return text;
}

UsbIdDatabase LoadUsbIdDatabase(const std::vector<fs::path>& sources) {
  for (const fs::path& source : sources) {
    if (std::optional<std::string> text = ReadUsbIdsFile(source)) {
      // The first readable file wins, even if parsing finds no names in it.
      return UsbIdDatabase::Parse(std::move(*text));
    }
  }
  return {};
}

const UsbIdDatabase& InstalledUsbIds() {
  static const UsbIdDatabase database =
      LoadUsbIdDatabase(UsbIdsSources(UsbIdsSetting(), RunningProgramFile()));
  return database;
}

UsbNames LookUpUsbNames(std::string_view vid, std::string_view pid) {
  return InstalledUsbIds().Find(vid, pid);
}

}  // namespace devicesieve
