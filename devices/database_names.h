// The USB ID database as the names of cameras that report none: the one place
// where the camera finder and the names library meet. Only code that links both
// (dsv and the windows) includes it; devices/ itself does not.
#pragma once

#include <string>
#include <string_view>

#include "devices/connected_cameras.h"
#include "names/usb_ids_file.h"

namespace devicesieve {

// Looks names up in the program's database, read on first use.
inline CameraNames DatabaseCameraNames(std::string_view vid, std::string_view pid) {
  const UsbNames names = LookUpUsbNames(vid, pid);
  return {std::string(names.vendor), std::string(names.product)};
}

}  // namespace devicesieve
