#include "devices/system_cameras.h"

#include <libudev.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace devicesieve {
namespace {

struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A sysfs attribute as its file holds it (libudev drops the final line feed);
// empty when the device has no such attribute.
std::string Attribute(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value == nullptr ? std::string() : std::string(value);
}

// An id attribute: four hexadecimal digits, lower-cased; nothing for anything else.
std::optional<std::string> IdAttribute(udev_device* device, const char* name) {
  std::string value = Attribute(device, name);
  if (value.size() != 4)
    return std::nullopt;
  for (char& c : value) {
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::nullopt;
  }
  return value;
}

bool IsVideoInterface(udev_device* device) {
  const char* type = udev_device_get_devtype(device);
  return type != nullptr && std::string_view(type) == "usb_interface";
}

}  // namespace

// Sysfs attributes rather than udev properties: properties come from rules,
// which a container or a minimal system may not run.
std::vector<ConnectedCamera> SystemVideoDevices() {
  std::vector<ConnectedCamera> cameras;
  const UdevPtr<udev> context(udev_new());
  if (context == nullptr)
    return cameras;
  const UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
  if (enumeration == nullptr)
    return cameras;
  if (udev_enumerate_add_match_subsystem(enumeration.get(), "usb") < 0 ||
      udev_enumerate_add_match_sysattr(enumeration.get(), "bInterfaceClass", "0e") < 0 ||
      udev_enumerate_scan_devices(enumeration.get()) < 0) {
    return cameras;
  }
  std::set<std::string> seen;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    const UdevPtr<udev_device> interface(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (interface == nullptr || !IsVideoInterface(interface.get()))
      continue;
    // The parent belongs to the interface and is released with it.
    udev_device* device =
        udev_device_get_parent_with_subsystem_devtype(interface.get(), "usb", "usb_device");
    if (device == nullptr)
      continue;
    const char* path = udev_device_get_syspath(device);
    const char* name = udev_device_get_sysname(device);
    if (path == nullptr || name == nullptr || !seen.insert(path).second)
      continue;
    std::optional<std::string> vid = IdAttribute(device, "idVendor");
    std::optional<std::string> pid = IdAttribute(device, "idProduct");
    if (!vid || !pid)
      continue;
    cameras.push_back({std::move(*vid), std::move(*pid), Attribute(device, "manufacturer"),
                       Attribute(device, "product"), name});
  }
  return cameras;
}

}  // namespace devicesieve
