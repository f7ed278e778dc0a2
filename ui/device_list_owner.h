// What the device editor reads of the window that opens it: the device list and
// the selected line. The main window implements it; tests give their own.
#pragma once

#include "core/device_list.h"

namespace devicesieve {

class DeviceListOwner {
 public:
  virtual const DeviceList& Devices() const = 0;
  // The selected line's index, -1 when no line is selected.
  virtual int SelectedIndex() const = 0;

 protected:
  ~DeviceListOwner() = default;
};

}  // namespace devicesieve
