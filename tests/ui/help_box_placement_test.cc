/*
 * Checks the rectangle that PlaceHelpBox returns for a help box. The first table has no earlier
 * help box open, so the main window and the available area decide the place. In the second the
 * place follows from the box opened before, even though a main window is given. Each row becomes a
 * HelpBoxSituation whose result is compared whole, and a failure prints the row's name.
 */
#include "ui/framework/help_box_placement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace devicesieve {

// GoogleTest finds this by argument-dependent lookup, so it stands in devicesieve and not in the
// unnamed namespace below.
void PrintTo(const ScreenRect& rect, std::ostream* out) {
  *out << '{' << rect.left << ", " << rect.top << ", " << rect.width << " x " << rect.height << '}';
}

namespace {

constexpr ScreenRect kScreen{0, 0, 1920, 1080};
constexpr ScreenRect kBox{0, 0, 500, 300};
constexpr int kTitleBar = 30;

// The gap beside the main window is 8: on the right 785 + 350 + 8 = 1143, on the left 1500 - 8 -
// 500 = 992. Centring counts from the area's own origin, so an area starting at 40 gives 40 +
// (1040 - 300) / 2 = 410.
TEST(PlaceHelpBox, FirstBoxGoesBesideTheMainWindowOrElseIsCentred) {
  const struct {
    const char* name;
    std::optional<ScreenRect> mainWindow;
    ScreenRect available;
    ScreenRect box;
    ScreenRect placed;
  } kCases[] = {
      {"right of the main window, tops aligned",
       ScreenRect{785, 405, 350, 270},
       kScreen,
       kBox,
       {1143, 405, 500, 300}},
      {"right, touching the area's right edge",
       ScreenRect{1000, 0, 412, 300},
       kScreen,
       kBox,
       {1420, 0, 500, 300}},
      {"left where the right side is too narrow",
       ScreenRect{1500, 100, 400, 300},
       kScreen,
       kBox,
       {992, 100, 500, 300}},
      {"left, touching the area's left edge",
       ScreenRect{508, 100, 1000, 300},
       kScreen,
       kBox,
       {0, 100, 500, 300}},
      {"centred where neither side is wide enough",
       ScreenRect{200, 100, 1500, 300},
       kScreen,
       kBox,
       {710, 390, 500, 300}},
      {"centred where the box would reach below the area",
       ScreenRect{785, 900, 350, 100},
       kScreen,
       kBox,
       {710, 390, 500, 300}},
      {"centred where the box would start above the area",
       ScreenRect{785, 10, 350, 100},
       ScreenRect{0, 40, 1920, 1040},
       kBox,
       {710, 410, 500, 300}},
      {"centred without a main window", std::nullopt, kScreen, kBox, {710, 390, 500, 300}},
      {"on a second screen with its own origin",
       ScreenRect{2000, 100, 400, 300},
       ScreenRect{1920, 0, 1280, 1024},
       kBox,
       {2408, 100, 500, 300}},
      {"a box larger than the area keeps its title bar inside",
       std::nullopt,
       ScreenRect{0, 40, 800, 560},
       ScreenRect{0, 0, 900, 700},
       {0, 40, 900, 700}},
  };
  for (const auto& c : kCases) {
    const HelpBoxSituation situation{c.box, c.mainWindow, std::nullopt, c.available, kTitleBar};
    EXPECT_EQ(PlaceHelpBox(situation), c.placed) << c.name;
  }
}

// A step is one title bar, 30, both ways, and is then clamped: 1410 + 30 = 1440 goes back to 1920
// - 500 = 1420, and -200 + 30 = -170 goes up to 0.
TEST(PlaceHelpBox, FurtherBoxesStepFromTheLastOpenOneAndStayInside) {
  constexpr ScreenRect kMain{785, 405, 350, 270};
  const struct {
    const char* name;
    ScreenRect previous;
    ScreenRect placed;
  } kCases[] = {
      {"one title bar right and down", {1143, 405, 500, 300}, {1173, 435, 500, 300}},
      {"a box the user moved is followed", {100, 50, 500, 300}, {130, 80, 500, 300}},
      {"kept inside at the right edge", {1410, 405, 500, 300}, {1420, 435, 500, 300}},
      {"kept inside at the bottom edge", {1143, 770, 500, 300}, {1173, 780, 500, 300}},
      {"pulled back from a previous box partly off the area",
       {-200, -100, 500, 300},
       {0, 0, 500, 300}},
  };
  for (const auto& c : kCases) {
    const HelpBoxSituation situation{kBox, kMain, c.previous, kScreen, kTitleBar};
    EXPECT_EQ(PlaceHelpBox(situation), c.placed) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
