// Key chords: a key with or without Ctrl and Shift, as a window names one for a
// command of its own (Ctrl+Z, Shift+F3, Delete). A back end turns the toolkit's
// key press into a KeyChord and offers it to the window; Alt chords, Enter, Esc
// and F1 are never offered, since the dialog manager gives them their meaning.
#pragma once

namespace devicesieve {

// Letters are their upper-case ASCII code (LetterKey('Z')); the other keys
// follow, well clear of them.
enum class Key : int {
  kInsert = 0x100,
  kDelete,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// The key of an upper-case letter 'A' to 'Z'.
constexpr Key LetterKey(char upperCase) {
  return static_cast<Key>(upperCase);
}

constexpr bool IsLetterKey(Key key) {
  return static_cast<int>(key) >= 'A' && static_cast<int>(key) <= 'Z';
}

enum class KeyModifiers { kNone, kCtrl, kShift, kCtrlShift };

struct KeyChord {
  Key key = Key::kInsert;
  KeyModifiers modifiers = KeyModifiers::kNone;

  friend constexpr bool operator==(const KeyChord&, const KeyChord&) = default;
};

constexpr KeyChord Plain(Key key) {
  return {key, KeyModifiers::kNone};
}
constexpr KeyChord Ctrl(Key key) {
  return {key, KeyModifiers::kCtrl};
}
constexpr KeyChord Shift(Key key) {
  return {key, KeyModifiers::kShift};
}
constexpr KeyChord CtrlShift(Key key) {
  return {key, KeyModifiers::kCtrlShift};
}

// The modifiers held, from what the toolkit reports.
constexpr KeyModifiers ModifiersOf(bool ctrl, bool shift) {
  if (ctrl)
    return shift ? KeyModifiers::kCtrlShift : KeyModifiers::kCtrl;
  return shift ? KeyModifiers::kShift : KeyModifiers::kNone;
}

}  // namespace devicesieve
