// How a dialog template's measures become pixels: the dialog font (the template's
// font name mapped to an installed font with Chinese glyphs) and the dialog base
// units taken from it, applied as native dialogs apply them. Points become pixels
// at Qt's logical DPI (96 on the offscreen platform and on unscaled X11 desktops);
// any further scaling is Qt's device pixel ratio, which scales the whole window.
#pragma once

#include <QFont>

#include <string_view>

#include "ui/framework/dialog_template.h"

namespace devicesieve {

// The font size that message boxes use, as the shell's message font.
inline constexpr int kMessageFontPointSize = 9;

struct DialogBaseUnits {
  int x = 0;  // pixels per four horizontal dialog units
  int y = 0;  // pixels per eight vertical dialog units
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// number * numerator / denominator in 64 bits, rounded to the nearest integer
// with halves away from zero; -1 when denominator is 0 or the result leaves int.
int MulDiv(int number, int numerator, int denominator);

// The horizontal base unit from the width of the 52 letters A-Z a-z, rounded as
// native dialogs round it: (width / 26 + 1) / 2.
int HorizontalBaseUnit(int letterRowWidth);

// Each of position and size is converted on its own, as dialog controls are.
PixelRect DialogUnitsToPixels(const DialogRect& rect, DialogBaseUnits units);

// The font a template names, at its point size. Names of native shell fonts map
// to the installed sans-serif font with Chinese glyphs; other names are used as
// they stand.
QFont DialogFont(std::string_view fontName, int pointSize);
QFont MessageFont();

// The average letter width (not the average character width, which is a full
// width in fonts with Chinese glyphs) and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

}  // namespace devicesieve
