/*
 * Checks the arithmetic that turns dialog template units into pixels, and the fonts it starts
 * from. Rounding is tested first, then the base unit taken from a row of letters, then whole
 * rectangles that combine the two. These tables are plain numbers, while the last two tests
 * measure real fonts and so depend on what is installed.
 */
#include "ui/qt/dialog_layout.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <climits>

namespace devicesieve {
namespace {

// A failure gives -1, which is also a real result: -1 * 1 / 2 is -0.5 and rounds to -1. A caller
// can't tell the two apart by the value. 151 * 6 / 4 is 226.5 and gives 227.
TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
  const struct {
    const char* name;
    int number;
    int numerator;
    int denominator;
    int result;
  } kCases[] = {
      {"exact", 58, 6, 4, 87},
      {"half rounds up", 151, 6, 4, 227},
      {"above half rounds up", 14, 13, 8, 23},
      {"below half rounds down", 5, 13, 8, 8},
      {"zero", 0, 13, 8, 0},
      {"negative half rounds away from zero", -1, 1, 2, -1},
      {"negative divisor", 3, 1, -2, -2},
      {"two negatives", -3, -1, 2, 2},
      {"product beyond int, result within", INT_MAX, 2, 2, INT_MAX},
      {"result beyond int", INT_MAX, 2, 1, -1},
      {"zero divisor", 7, 3, 0, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result) << c.name;
  }
}

// The row holds 52 letters, A to Z and a to z: 286 / 52 is 5.5 and gives 6, 285 / 52 is 5.48 and
// gives 5.
TEST(HorizontalBaseUnit, RoundsTheAverageLetterWidth) {
  const struct {
    int letterRowWidth;
    int baseUnit;
  } kCases[] = {
      {312, 6},  // exactly 6 pixels a letter
      {316, 6},  // 6.08
      {299, 6},  // 5.75
      {286, 6},  // 5.5 rounds up
      {285, 5},  // 5.48
      {344, 7},  // 6.6
      {0, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HorizontalBaseUnit(c.letterRowWidth), c.baseUnit) << c.letterRowWidth;
  }
}

// Horizontal values are multiplied by the base unit over 4, vertical ones over 8: 58 * 6 / 4 is
// 87, and 14 * 13 / 8 is 22.75, which gives 23.
TEST(DialogUnitsToPixels, ConvertsPositionAndSizeEachOnItsOwn) {
  const struct {
    const char* name;
    DialogRect rect;
    DialogBaseUnits units;
    PixelRect pixels;
  } kCases[] = {
      {"editor's PID box", {58, 32, 66, 14}, {6, 13}, {87, 52, 99, 23}},
      {"editor's client area", {0, 0, 151, 185}, {6, 13}, {0, 0, 227, 301}},
      {"main window's list at 9 points", {7, 5, 160, 157}, {7, 14}, {12, 9, 280, 275}},
      // Converting the right edge instead (6 units, 9 pixels) would leave a width of 4.
      {"width converted on its own", {3, 0, 3, 0}, {6, 13}, {5, 0, 5, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DialogUnitsToPixels(c.rect, c.units), c.pixels) << c.name;
  }
}

// Needs the QApplication of the test program for the font database.
TEST(DialogFont, MapsShellFontsToTheChineseSansSerifFont) {
  const struct {
    const char* templateName;
    int pointSize;
    const char* family;
  } kCases[] = {
      {"MS Shell Dlg", 8, "WenQuanYi Micro Hei"},
      {"MS Shell Dlg", 9, "WenQuanYi Micro Hei"},
      {"MS Shell Dlg 2", 9, "WenQuanYi Micro Hei"},
      {"WenQuanYi Micro Hei Mono", 10, "WenQuanYi Micro Hei Mono"},
  };
  for (const auto& c : kCases) {
    const QFont font = DialogFont(c.templateName, c.pointSize);
    // QFontInfo names the font really used, so a missing font fails here; font.family() would only
    // repeat the name asked for.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.family)) << c.templateName;
    EXPECT_EQ(font.pointSize(), c.pointSize) << c.templateName;
  }
}

// A font with Chinese glyphs reports a wide average character; the dialog base
// unit must come from the letters alone.
TEST(BaseUnitsOf, TakesTheAverageLetterNotTheAverageCharacter) {
  const QFont font = DialogFont("MS Shell Dlg", 8);
  const QFontMetrics metrics(font);
  const DialogBaseUnits units = BaseUnitsOf(font);
  EXPECT_EQ(units.x, HorizontalBaseUnit(metrics.horizontalAdvance(
                         QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))));
  // Without this gap a unit taken from the average character could pass the check above too.
  EXPECT_LT(units.x, metrics.averageCharWidth());
  EXPECT_EQ(units.y, metrics.height());
}

}  // namespace
}  // namespace devicesieve
