// A search as the user types it, made into a query on the device list: trimmed,
// its kind told (line_search.h), its text in code page 936 and the ids whose
// vendor or product names in the program's USB ID database contain it.
#pragma once

#include <string_view>

#include "core/line_search.h"
#include "names/usb_ids.h"

namespace devicesieve {

// The names come from the given database; the program passes its own.
LineQuery MakeLineQuery(std::string_view typedUtf8, const UsbIdDatabase& names);

}  // namespace devicesieve
