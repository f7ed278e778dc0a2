// Made-up USB devices for umockdev: the text that `umockdev-run --device FILE`
// reads, written by the tests, so a test lists exactly the devices it describes
// and never the machine's own. Each interface is described before its device,
// as umockdev-record writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devicesieve {

struct MadeUpUsbDevice {
  // The port path, which is the device's name in /sys ("1-1.2").
  std::string port;
  std::string vid;
  std::string pid;
  // Nothing for a device that reports no string.
  std::optional<std::string> maker;
  std::optional<std::string> product;
  // The class of each interface, in interface order, as two hex digits ("0e").
  std::vector<std::string> interfaceClasses;
};

inline std::string UmockdevDescription(const std::vector<MadeUpUsbDevice>& devices) {
  std::string text;
  for (const MadeUpUsbDevice& device : devices) {
    const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/" + device.port;
    for (std::size_t i = 0; i < device.interfaceClasses.size(); ++i) {
      text += "P: " + path + "/" + device.port + ":1." + std::to_string(i) + "\n";
      text += "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n";
      text += "A: bInterfaceNumber=0" + std::to_string(i) + "\n";
      text += "A: bInterfaceClass=" + device.interfaceClasses[i] + "\n\n";
    }
    text += "P: " + path + "\n";
    text += "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n";
    text += "A: idVendor=" + device.vid + "\nA: idProduct=" + device.pid + "\n";
    if (device.maker)
      text += "A: manufacturer=" + *device.maker + "\n";
    if (device.product)
      text += "A: product=" + *device.product + "\n";
    text += "\n";
  }
  return text;
}

}  // namespace devicesieve
