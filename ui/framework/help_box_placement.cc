/*
 * Computes a help box's position from rectangles alone. PlaceHelpBox tries a step from the
 * previous box, then right of the main window, left of it, and last the centre. The places beside
 * the main window need room for the whole box; the other two are pushed into the area by
 * KeptInside.
 */
#include "ui/framework/help_box_placement.h"

#include <algorithm>

namespace devicesieve {
namespace {

bool Contains(const ScreenRect& area, const ScreenRect& box) {
  return box.left >= area.left && box.top >= area.top && box.Right() <= area.Right() &&
         box.Bottom() <= area.Bottom();
}

// Moves the box the least that brings it inside the area; where it is larger,
// its top-left corner goes to the area's.
ScreenRect KeptInside(ScreenRect box, const ScreenRect& area) {
  // The max comes last so that the left edge wins: a box 500 wide in an area from 0 to 400 gives
  // at most -100, then 0.
  box.left = std::max(std::min(box.left, area.Right() - box.width), area.left);
  box.top = std::max(std::min(box.top, area.Bottom() - box.height), area.top);
  return box;
}

ScreenRect At(const ScreenRect& box, int left, int top) {
  return {left, top, box.width, box.height};
}

}  // namespace

ScreenRect PlaceHelpBox(const HelpBoxSituation& situation) {
  const ScreenRect& box = situation.box;
  const ScreenRect& area = situation.available;
  if (situation.previousBox) {
    const ScreenRect& previous = *situation.previousBox;
    const int step = situation.titleBarHeight;
    return KeptInside(At(box, previous.left + step, previous.top + step), area);
  }
  if (situation.mainWindow) {
    const ScreenRect& main = *situation.mainWindow;
    const ScreenRect right = At(box, main.Right() + kHelpBoxGap, main.top);
    if (Contains(area, right))
      return right;
    // With main.left at 300 and a box 200 wide, the box starts at 92 and ends at 292, 8 pixels
    // short of the window.
    const ScreenRect left = At(box, main.left - kHelpBoxGap - box.width, main.top);
    if (Contains(area, left))
      return left;
  }
  return KeptInside(
      At(box, area.left + (area.width - box.width) / 2, area.top + (area.height - box.height) / 2),
      area);
}

}  // namespace devicesieve
