// The SetupAPI enumeration on a system without cameras (Wine's, in the tests):
// an empty list, without an error and without a lookup being asked.
#include "devices/connected_cameras.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

TEST(FindConnectedCameras, ListsNothingWhereNoCameraIsConnected) {
  int lookups = 0;
  const std::vector<ConnectedCamera> cameras =
      FindConnectedCameras([&lookups](std::string_view, std::string_view) {
        ++lookups;
        return CameraNames{};
      });
  EXPECT_TRUE(cameras.empty());
  EXPECT_EQ(lookups, 0);
}

}  // namespace
}  // namespace devicesieve
