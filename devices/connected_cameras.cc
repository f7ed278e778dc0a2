/*
 * Turns the system's raw list of video devices into one fit to show: strings are cleaned, gaps are
 * filled from the name lookup, and the cameras are sorted. The finishing step takes any list, so
 * it runs without hardware.
 */
#include "devices/connected_cameras.h"

#include <algorithm>
#include <tuple>

#include "devices/system_cameras.h"

namespace devicesieve {
namespace {

// Device strings come from the device itself; a control character in them could
// break a printed line apart or drive the terminal, so it is shown as a space.
std::string WithoutControlCharacters(std::string text) {
  for (char& c : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass as below
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      c = ' ';
  }
  return text;
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::vector<ConnectedCamera> FinishCameraList(std::vector<ConnectedCamera> cameras,
                                              const CameraNameLookup& names) {
  for (ConnectedCamera& camera : cameras) {
    camera.maker = WithoutControlCharacters(std::move(camera.maker));
    camera.product = WithoutControlCharacters(std::move(camera.product));
    camera.where = WithoutControlCharacters(std::move(camera.where));
    // Tested after the cleaning, so a string of control characters alone counts as missing too.
    if (Blank(camera.maker))
      camera.maker.clear();
    if (Blank(camera.product))
      camera.product.clear();
    // Calling an empty std::function throws, so it is tested before the lookup.
    if (!names || (!camera.maker.empty() && !camera.product.empty()))
      continue;
    CameraNames known = names(camera.vid, camera.pid);
    if (camera.maker.empty())
      camera.maker = WithoutControlCharacters(std::move(known.vendor));
    if (camera.product.empty())
      camera.product = WithoutControlCharacters(std::move(known.product));
  }
  // The port path compares as text: "1-10" comes before "1-2".
  std::sort(cameras.begin(), cameras.end(), [](const ConnectedCamera& a, const ConnectedCamera& b) {
    return std::tie(a.vid, a.pid, a.where) < std::tie(b.vid, b.pid, b.where);
  });
  return cameras;
}

std::vector<ConnectedCamera> FindConnectedCameras(const CameraNameLookup& names) {
  return FinishCameraList(SystemVideoDevices(), names);
}

}  // namespace devicesieve
