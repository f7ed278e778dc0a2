// Finding the cameras plugged in right now: every USB device with a video-class
// interface, once per device, with its ids, the strings it reports and where it
// is plugged in. One interface over two implementations, libudev on Linux and
// SetupAPI on Windows; whatever cannot be read (no udev, no /sys/bus/usb, a
// container) gives a shorter or empty list, never an error. Names from the USB
// ID database are not looked up here: the caller passes a lookup in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

// One connected camera. Texts are UTF-8; the maker and product hold no control
// characters, so they can be printed on a line or between tabs as they are.
struct ConnectedCamera {
  std::string vid;  // four lower-case hexadecimal digits
  std::string pid;  // four lower-case hexadecimal digits
  std::string maker;
  std::string product;
  // Where it is plugged in: the USB port path on Linux ("1-1.2"), the location
  // text on Windows. Tells two identical cameras apart.
  std::string where;
};

// Names that a database gives for a vid and a pid; empty when it knows none.
struct CameraNames {
  std::string vendor;
  std::string product;
};

// Looks up names for four-digit vid and pid texts. An empty function knows none.
using CameraNameLookup = std::function<CameraNames(std::string_view vid, std::string_view pid)>;

// What lists the cameras: FindConnectedCameras in the program, a scripted list
// in tests.
using CameraSource = std::function<std::vector<ConnectedCamera>()>;

// The cameras connected now, in order of vid, pid and where. A camera that
// reports no maker or product string gets the lookup's names in its place.
std::vector<ConnectedCamera> FindConnectedCameras(const CameraNameLookup& names = {});

// What FindConnectedCameras does to the list the system gives: control
// characters in the strings become spaces, missing strings come from the
// lookup, and the list is put in order.
std::vector<ConnectedCamera> FinishCameraList(std::vector<ConnectedCamera> cameras,
                                              const CameraNameLookup& names);

}  // namespace devicesieve
