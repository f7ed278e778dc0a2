// dsv's commands that change one device in place: set.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace devicesieve {

class FileKey;

// The fields set asks to change, as typed; a field not given stays.
struct DeviceChanges {
  std::optional<std::string> vid;
  std::optional<std::string> pid;
  std::optional<std::string> width;
  std::optional<std::string> height;
  std::optional<std::string> assist;
  std::optional<std::string> sdk;
  std::optional<std::string> custom;
  std::optional<std::string> reserve;
};

// Changes the fields of the one line with the identity key (in any spelling),
// with add's rules. Refused, nothing written: no line or several lines have the
// key, the line is not a normal record, a value breaks add's rules, or a new VID
// and PID are another line's identity key. When nothing changes the file is
// not written.
ExitStatus SetCommand(const Terminal& terminal, const std::filesystem::path& file,
                      const std::vector<std::string>& key, const DeviceChanges& changes,
                      const FileKey& fileKey);

}  // namespace devicesieve
