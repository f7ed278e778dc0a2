// Finding and reading the USB ID database, and the program's one copy of it,
// read on first use. Whatever is missing, unreadable or malformed gives fewer
// names, never an error: the names are a help, not a part of any file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/usb_ids.h"

namespace devicesieve {

// The setting that names a database to use before the system's.
inline constexpr char kUsbIdsVariable[] = "DEVICESIEVE_USB_IDS";
// Larger files are not read, nor anything that is not a regular file (a FIFO or a
// device could block the program or never end).
inline constexpr std::uintmax_t kMaxUsbIdsSize = 16 * 1024 * 1024;

// The places to look, first first: the setting when it is not empty, the
// system's two usual places, and the copy installed with the program
// (../share/devicesieve/usb.ids from the program's folder on Linux, usb.ids beside
// the program on Windows), when the program's path is known.
std::vector<std::filesystem::path> UsbIdsSources(const std::filesystem::path& setting,
                                                 const std::filesystem::path& programFile);

// The whole file when it is a regular file of at most kMaxUsbIdsSize bytes that
// can be read; nothing otherwise.
std::optional<std::string> ReadUsbIdsFile(const std::filesystem::path& path);

// The first source that can be read, parsed; an empty database when none can.
UsbIdDatabase LoadUsbIdDatabase(const std::vector<std::filesystem::path>& sources);

// The program's database: read from UsbIdsSources(the setting, the running
// program) the first time it is asked for, then kept. Safe from any thread.
const UsbIdDatabase& InstalledUsbIds();

// The names for a record's vid and pid texts in the program's database.
UsbNames LookUpUsbNames(std::string_view vid, std::string_view pid);

// The value of kUsbIdsVariable (empty when unset) and the running program's file
// (empty when unknown): each platform's own.
std::filesystem::path UsbIdsSetting();
std::filesystem::path RunningProgramFile();

}  // namespace devicesieve
