/*
 * Turns a dialog template's font and dialog units into pixels. The data fixes the order: a font is
 * built first, BaseUnitsOf measures it, and DialogUnitsToPixels scales rectangles with those units
 * through MulDiv. The same rectangle can therefore take other pixel sizes under another font.
 */
#include "ui/qt/dialog_layout.h"

#include <QFontMetrics>

#include <cstdint>
#include <limits>

namespace devicesieve {
namespace {

// Every shell dialog font that a template may name, and the font that stands in
// for it. The choice is made here, never by the locale's font substitution.
struct FontAlias {
  std::string_view templateName;
  const char* family;
};

constexpr FontAlias kFontAliases[] = {
    {"MS Shell Dlg", "WenQuanYi Micro Hei"},
    {"MS Shell Dlg 2", "WenQuanYi Micro Hei"},
};

constexpr char kLetterRow[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

QString FontFamily(std::string_view fontName) {
  // The comparison is exact, case included; a name that matches no alias falls through unchanged.
  for (const FontAlias& alias : kFontAliases) {
    if (alias.templateName == fontName)
      return QString::fromLatin1(alias.family);
  }
  return QString::fromLatin1(fontName.data(), static_cast<qsizetype>(fontName.size()));
}

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0)
    return -1;
  // The product of two ints fits in 64 bits, so only the quotient needs a range check.
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t divisor = denominator;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Half the divisor, added away from zero before the truncating division, does the rounding: 7
  // units at a base of 6 give 42 / 4, and (42 + 2) / 4 is 11.
  const std::int64_t half = divisor / 2;
  const std::int64_t result =
      product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) {
    return -1;
  }
  return static_cast<int>(result);
}

int HorizontalBaseUnit(int letterRowWidth) {
  // A row 312 pixels wide gives 312 / 26 = 12, then 13 / 2 = 6.
  return (letterRowWidth / 26 + 1) / 2;
}

PixelRect DialogUnitsToPixels(const DialogRect& rect, DialogBaseUnits units) {
  return {MulDiv(rect.x, units.x, 4), MulDiv(rect.y, units.y, 8), MulDiv(rect.width, units.x, 4),
          MulDiv(rect.height, units.y, 8)};
}

QFont DialogFont(std::string_view fontName, int pointSize) {
  QFont font(FontFamily(fontName));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QFont MessageFont() {
  return DialogFont(kFontAliases[0].templateName, kMessageFontPointSize);
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return {HorizontalBaseUnit(metrics.horizontalAdvance(QString::fromLatin1(kLetterRow))),
          metrics.height()};
}

}  // namespace devicesieve
