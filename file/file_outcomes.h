// How reading and writing a device-list file can end. The outcomes alone, for the
// file layer's own helpers and the raw image access; their fixed messages come
// with the device-list file.
#pragma once

namespace devicesieve {

enum class LoadOutcome { Loaded, OpenFailed, BadLength, ReadFailed, BadFormat };
enum class SaveOutcome { Saved, CreateFailed, WriteFailed };

}  // namespace devicesieve
