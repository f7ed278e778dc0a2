/*
 * Serialises a dialog description into one byte stream, field by field, in the order in which the
 * dialog manager reads it. BuildNativeTemplate drives TemplateWriter through the header, the
 * optional font and then each control, while ClassOf and NativeStyle translate the control's kind
 * and WideFromCodePage936 converts the texts. The stream holds no offsets, so a field added,
 * dropped or resized shifts whatever follows it.
 */
#include "ui/win32/native_template.h"

#include "ui/win32/win32_api.h"

namespace devicesieve {
namespace {

// The predefined control classes as ordinals of a template.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kListBoxClass = 0x0083;

// Bytes pile up in call order, low byte first. Alignment is counted from the start of the buffer,
// which holds in memory because Finish returns 32-bit words.
class TemplateWriter {
 public:
  void Word(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFF));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  // The step through int16_t keeps a negative coordinate in two's complement: -1 is stored as FF
  // FF.
  void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Text(const std::wstring& text) {
    for (const wchar_t unit : text)
      Word(static_cast<std::uint16_t>(unit));
    Word(0);
  }
  // The leading 0xFFFF says that a number follows where a zero-terminated string could stand; a
  // button's class becomes FF FF 80 00.
  void Ordinal(std::uint16_t value) {
    Word(0xFFFF);
    Word(value);
  }
  void AlignToDword() {
    while (bytes_.size() % 4 != 0)
      bytes_.push_back(0);
  }
  // Padding comes first so that the division drops no bytes: 30 bytes grow to 32 and give 8 words.
  std::vector<std::uint32_t> Finish() {
    AlignToDword();
    std::vector<std::uint32_t> words(bytes_.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      words[i] = static_cast<std::uint32_t>(bytes_[4 * i]) |
                 static_cast<std::uint32_t>(bytes_[4 * i + 1]) << 8 |
                 static_cast<std::uint32_t>(bytes_[4 * i + 2]) << 16 |
                 static_cast<std::uint32_t>(bytes_[4 * i + 3]) << 24;
    }
    return words;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::uint16_t ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEditBox:
      return kEditClass;
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton:
      return kButtonClass;
    case ControlKind::kListBox:
      return kListBoxClass;
    case ControlKind::kStaticText:
    case ControlKind::kIcon:
      return kStaticClass;
  }
  return kStaticClass;
}

std::uint32_t NativeStyle(const ControlTemplate& control) {
  switch (control.kind) {
    case ControlKind::kDefaultPushButton:
      return control.style | BS_DEFPUSHBUTTON;
    case ControlKind::kListBox:
      // LBS_NODATA needs a fixed owner-drawn list that neither sorts nor keeps strings, so both
      // bits are cleared even when the template sets them.
      return (control.style | LBS_NODATA | LBS_OWNERDRAWFIXED) &
             ~static_cast<std::uint32_t>(LBS_SORT | LBS_HASSTRINGS);
    case ControlKind::kIcon:
      return control.style | SS_ICON;
    case ControlKind::kEditBox:
    case ControlKind::kPushButton:
    case ControlKind::kStaticText:
      return control.style;
  }
  return control.style;
}

}  // namespace

std::wstring WideFromCodePage936(std::string_view bytes) {
  if (bytes.empty())
    return {};
  const int size = static_cast<int>(bytes.size());
  // This first call only measures. With an explicit size no terminating zero is counted;
  // TemplateWriter::Text appends its own.
  const int length = ::MultiByteToWideChar(936, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(936, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

std::vector<std::uint32_t> BuildNativeTemplate(const DialogTemplate& dialogTemplate) {
  TemplateWriter writer;
  // Version 1 followed by 0xFFFF marks the extended form; a plain template would begin with its
  // style.
  writer.Word(1);
  writer.Word(0xFFFF);
  writer.Dword(0);
  writer.Dword(dialogTemplate.exStyle);
  writer.Dword(dialogTemplate.style);
  writer.Word(static_cast<std::uint16_t>(dialogTemplate.controls.size()));
  writer.Short(dialogTemplate.rect.x);
  writer.Short(dialogTemplate.rect.y);
  writer.Short(dialogTemplate.rect.width);
  writer.Short(dialogTemplate.rect.height);
  writer.Word(0);  // no menu
  writer.Word(0);  // the dialog class
  writer.Text(WideFromCodePage936(dialogTemplate.caption));
  // The font fields are present only when the style announces them; otherwise the controls follow
  // the caption directly.
  if ((dialogTemplate.style & (DS_SETFONT | DS_SHELLFONT)) != 0) {
    writer.Word(static_cast<std::uint16_t>(dialogTemplate.fontPointSize));
    writer.Word(FW_NORMAL);
    writer.Byte(0);
    writer.Byte(DEFAULT_CHARSET);
    writer.Text(WideFromCodePage936(dialogTemplate.fontName));
  }
  for (const ControlTemplate& control : dialogTemplate.controls) {
    // Texts vary in length, so each control record is padded to a 4-byte boundary: after 70 bytes,
    // two zeros are added.
    writer.AlignToDword();
    writer.Dword(0);
    writer.Dword(control.exStyle);
    writer.Dword(NativeStyle(control));
    writer.Short(control.rect.x);
    writer.Short(control.rect.y);
    writer.Short(control.rect.width);
    writer.Short(control.rect.height);
    // Labels carry the id that native templates give them, -1 as a WORD.
    writer.Dword(static_cast<std::uint32_t>(control.id == kNoControlId ? 0xFFFF : control.id));
    writer.Ordinal(ClassOf(control.kind));
    if (control.kind == ControlKind::kIcon) {
      // An icon's title field carries its resource number, so control.text is not used.
      writer.Ordinal(static_cast<std::uint16_t>(control.iconId));
    } else {
      writer.Text(WideFromCodePage936(control.text));
    }
    writer.Word(0);  // no creation data
  }
  return writer.Finish();
}

}  // namespace devicesieve
