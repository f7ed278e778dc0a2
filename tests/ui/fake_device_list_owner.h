// A device-list owner for the editor and picker tests: a list and a selection
// that a test sets as it likes.
#pragma once

#include "core/device_list.h"
#include "ui/device_list_owner.h"

namespace devicesieve {

class FakeOwner final : public DeviceListOwner {
 public:
  const DeviceList& Devices() const override { return list; }
  int SelectedIndex() const override { return selected; }

  DeviceList list;
  int selected = -1;
};

}  // namespace devicesieve
