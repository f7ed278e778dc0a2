// Dialog templates as data: what a dialog looks like before it exists, the
// controls in template order (which is also the tab order), positions and sizes
// in dialog units, and the style bits that change behaviour. A back end turns a
// template into a window; the windows only name their template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devicesieve {

// The standard command ids: a modal run ends with one of them.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// A control that no code addresses (a label).
inline constexpr int kNoControlId = -1;

enum class ControlKind {
  kEditBox,
  kPushButton,
  kDefaultPushButton,
  kListBox,
  kStaticText,
  kIcon,
};

// Style bits, with the values that native dialog templates give them, so that a
// back end built on native templates can take them as they stand.
namespace style {
inline constexpr std::uint32_t kPopup = 0x80000000;
inline constexpr std::uint32_t kChild = 0x40000000;
// On a dialog this bit asks for a minimise box; on a control it is kGroup.
inline constexpr std::uint32_t kMinimizeBox = 0x00020000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kCaption = 0x00C00000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kVScroll = 0x00200000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kThickFrame = 0x00040000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kModalFrame = 0x00000080;
inline constexpr std::uint32_t kSetFont = 0x00000040;
inline constexpr std::uint32_t kFixedSys = 0x00000008;
inline constexpr std::uint32_t kShellFont = kSetFont | kFixedSys;
inline constexpr std::uint32_t kEditAutoHScroll = 0x00000080;
inline constexpr std::uint32_t kButtonDefault = 0x00000001;
inline constexpr std::uint32_t kStaticNoPrefix = 0x00000080;
inline constexpr std::uint32_t kStaticIcon = 0x00000003;
inline constexpr std::uint32_t kStaticLeftNoWordWrap = 0x0000000C;
inline constexpr std::uint32_t kStaticEndEllipsis = 0x00004000;
inline constexpr std::uint32_t kListNotify = 0x00000001;
inline constexpr std::uint32_t kListNoIntegralHeight = 0x00000100;

inline constexpr std::uint32_t kExRight = 0x00001000;
inline constexpr std::uint32_t kExAcceptFiles = 0x00000010;
inline constexpr std::uint32_t kExAppWindow = 0x00040000;
}  // namespace style

// A rectangle in dialog units: horizontal units are a quarter of the dialog
// font's average letter width, vertical units an eighth of its height.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ControlTemplate {
  int id = kNoControlId;
  ControlKind kind = ControlKind::kStaticText;
  std::string text;  // code page 936
  DialogRect rect;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  // The resource id of the picture of an icon control.
  int iconId = 0;
};

struct DialogTemplate {
  int id = 0;
  std::string caption;  // code page 936
  DialogRect rect;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::string fontName;
  int fontPointSize = 9;
  std::vector<ControlTemplate> controls;  // template order = tab order
  // The edit boxes take any character the user types, not only those of code
  // page 936 (ControlUnicodeText): a wide dialog where controls are narrow or wide.
  bool unicodeEditBoxes = false;

  bool Has(std::uint32_t styleBits) const { return (style & styleBits) == styleBits; }
  const ControlTemplate* Control(int controlId) const;
};

}  // namespace devicesieve
