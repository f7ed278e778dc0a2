// Where a help box opens, so that it hides neither the main window's buttons nor
// another help box: beside the main window while one is open, then each further
// box one title bar lower and further right than the last. Screen rectangles in,
// a screen rectangle out; the back ends measure the windows and move the box.
#pragma once

#include <optional>

namespace devicesieve {

// A rectangle in screen pixels: a window's outer frame or a screen's area.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct HelpBoxSituation {
  // The new box's frame; only its size counts.
  ScreenRect box;
  // The main window's frame, when it is on the screen.
  std::optional<ScreenRect> mainWindow;
  // The frame of the most recently opened help box that is still open.
  std::optional<ScreenRect> previousBox;
  // The usable area (without task bars) of the screen that holds the centre of
  // the previous box, or else of the main window, or else of the primary screen.
  ScreenRect available;
  // The height of a window's title bar, by which each further box moves.
  int titleBarHeight = 0;
};

// Gap between the main window's frame and the first box beside it.
inline constexpr int kHelpBoxGap = 8;

// The new box's frame. With a previous box: that box's place moved right and down
// by one title-bar height, kept inside the area. Otherwise, with the main window:
// kHelpBoxGap right of it with the tops aligned, where the whole box fits in the
// area; else as far left of it; else, as without a main window, centred in the
// area. A box larger than the area keeps its top-left corner, and so its title
// bar, inside it.
ScreenRect PlaceHelpBox(const HelpBoxSituation& situation);

}  // namespace devicesieve
