// The one call that each system implements: the USB devices with a video-class
// interface, once per device, as the system reports them. The strings are not
// cleaned and not ordered; connected_cameras does that for every system.
#pragma once

#include <vector>

#include "devices/connected_cameras.h"

namespace devicesieve {

// Empty, without an error, when the system's device list cannot be read.
std::vector<ConnectedCamera> SystemVideoDevices();

}  // namespace devicesieve
