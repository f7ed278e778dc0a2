// The recovery file: where the main window keeps a list that was never saved
// when it ends, as a device-list file like any other (current layout, the file
// key, the same safe replacement). It lies in the user's own state folder:
// $XDG_STATE_HOME/devicesieve/unsaved.dsv (by default ~/.local/state/devicesieve)
// on POSIX systems, with the folder 0700 and the file 0600, and
// %LOCALAPPDATA%\deviceSieve\unsaved.dsv on Windows. Reading it back is an
// ordinary LoadDeviceListFile; when to keep and when to remove it is the
// window's concern.
#pragma once

#include <filesystem>
#include <optional>

#include "core/device_lines.h"
#include "file/file_key.h"
#include "file/file_outcomes.h"

namespace devicesieve {

// Nothing when the environment names no folder for it (no home, no local
// application data).
std::optional<std::filesystem::path> RecoveryFilePath();

// Writes the lines in place of an older recovery file, making the folder when
// it is missing.
SaveOutcome WriteRecoveryFile(const DeviceLines& lines, const FileKey& key);

bool RecoveryFileExists();

// Removes the file; one that is not there, or cannot be removed, is left be.
void RemoveRecoveryFile();

}  // namespace devicesieve
