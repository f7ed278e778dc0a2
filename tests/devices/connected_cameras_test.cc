/*
 * Checks how FinishCameraList completes and orders reported cameras. The first test passes one
 * camera at a time together with a lookup, TestNames or an empty one, and compares the maker and
 * product that come back. The second passes several cameras out of order without a lookup and
 * compares their sequence.
 */
#include "devices/connected_cameras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devicesieve {
namespace {

// A database that knows one vendor and one of its products.
CameraNames TestNames(std::string_view vid, std::string_view pid) {
  // The vid decides first, so 5678 with the known pid abcd still gets two empty names.
  if (vid != "1234")
    return {};
  // A known vendor with an unknown pid keeps its vendor name: 1234 and 0001 give "Known Vendor"
  // and an empty product.
  return {"Known Vendor", pid == "abcd" ? "Known Camera" : ""};
}

TEST(FinishCameraList, FillsMissingStringsFromTheLookup) {
  const struct {
    const char* name;
    ConnectedCamera reported;
    CameraNameLookup lookup;
    // Each control character turns into one space and nothing is trimmed, so "Ma\tker\n" is
    // expected as "Ma ker " with its last space.
    std::string maker;
    std::string product;
  } kCases[] = {
      {"reported strings win", {"1234", "abcd", "Maker", "Cam", "1-1"}, TestNames, "Maker", "Cam"},
      {"no strings: both from the database",
       {"1234", "abcd", "", "", "1-1"},
       TestNames,
       "Known Vendor",
       "Known Camera"},
      {"only the product missing",
       {"1234", "abcd", "Maker", "", "1-1"},
       TestNames,
       "Maker",
       "Known Camera"},
      {"blank strings count as missing",
       {"1234", "abcd", "  ", " ", "1-1"},
       TestNames,
       "Known Vendor",
       "Known Camera"},
      {"product unknown to the database",
       {"1234", "0001", "", "", "1-1"},
       TestNames,
       "Known Vendor",
       ""},
      {"vendor unknown to the database", {"5678", "abcd", "", "", "1-1"}, TestNames, "", ""},
      {"no lookup", {"1234", "abcd", "", "", "1-1"}, {}, "", ""},
      {"control characters become spaces",
       {"1234", "abcd", "Ma\tker\n", "Cam\x1b[2J", "1-1"},
       TestNames,
       "Ma ker ",
       "Cam [2J"},
      {"UTF-8 kept as it is",
       {"1234", "abcd", "\xE6\x91\x84", "Cam & <Co>", "1-1"},
       TestNames,
       "\xE6\x91\x84",
       "Cam & <Co>"},
  };
  for (const auto& c : kCases) {
    const std::vector<ConnectedCamera> finished = FinishCameraList({c.reported}, c.lookup);
    // Stops the test here on a wrong size, since the next lines index the first element.
    ASSERT_EQ(finished.size(), 1u) << c.name;
    EXPECT_EQ(finished[0].maker, c.maker) << c.name;
    EXPECT_EQ(finished[0].product, c.product) << c.name;
  }
}

TEST(FinishCameraList, OrdersByIdsThenWhere) {
  const std::vector<ConnectedCamera> finished = FinishCameraList(
      {
          {"1234", "abcd", "M", "P", "2-1"},
          {"0001", "ffff", "M", "P", "3-1"},
          {"1234", "abcd", "M", "P", "1-4"},
          {"1234", "0002", "M", "P", "1-1"},
      },
      {});
  std::vector<std::string> order;
  for (const ConnectedCamera& camera : finished)
    order.push_back(camera.vid + ":" + camera.pid + " " + camera.where);
  // The vid sorts before the pid and the pid before the place: 1234:0002 precedes 1234:abcd, whose
  // two cameras then follow as 1-4 and 2-1.
  EXPECT_EQ(order, (std::vector<std::string>{"0001:ffff 3-1", "1234:0002 1-1", "1234:abcd 1-4",
                                             "1234:abcd 2-1"}));
}

}  // namespace
}  // namespace devicesieve
