// The device record: one device as a fixed-layout narrow text
// "vid_pid_width_height_assist_sdk_custom_reserve", the conversions between that
// text and its eight fields, and the identity key by which two records name the
// same device. Plain logic on byte strings; holding records is the list's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devicesieve {

// A normal record: both ids exactly 4 bytes and every number within its range.
inline constexpr std::size_t kRecordLength = 31;
// vid, the underscore and pid.
inline constexpr std::size_t kIdentityKeyLength = 9;
inline constexpr std::size_t kIdLength = 4;
inline constexpr std::int32_t kMaxResolution = 9999;
inline constexpr std::int32_t kMaxSetting = 99;

// Where a field stands in a normal record: its first byte and its width. The
// underscores stand in the bytes between.
struct RecordSlot {
  std::size_t position;
  std::size_t width;
};

inline constexpr RecordSlot kVidSlot{0, 4};
inline constexpr RecordSlot kPidSlot{5, 4};
inline constexpr RecordSlot kWidthSlot{10, 4};
inline constexpr RecordSlot kHeightSlot{15, 4};
inline constexpr RecordSlot kAssistSlot{20, 2};
inline constexpr RecordSlot kSdkSlot{23, 2};
inline constexpr RecordSlot kCustomSlot{26, 2};
inline constexpr RecordSlot kReserveSlot{29, 2};

struct DeviceFields {
  std::string vid;
  std::string pid;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t assist = 0;
  std::int32_t sdk = 0;
  std::int32_t custom = 0;
  std::int32_t reserve = 0;

  friend bool operator==(const DeviceFields&, const DeviceFields&) = default;
};

// A record never holds a zero byte: every text that becomes a record or a line
// is cut at its first zero byte, the whole text when there is none.
inline std::string_view CutAtFirstZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Writes the fields as "%s_%s_%04d_%04d_%02d_%02d_%02d_%02d". Values outside a
// normal record are written all the same (a minus sign counts toward the width, a
// longer number is not cut), giving a text of another length.
std::string FormatDeviceRecord(const DeviceFields& fields);

// Reads each field at its fixed position and width, clamped to the text. Never
// fails: a short or malformed text gives empty ids and zero numbers where the
// text has nothing readable. Separators and bytes past the record are ignored.
DeviceFields ParseDeviceRecord(std::string_view text);

// True when the first 9 bytes of both texts match, ASCII letters without regard
// to case. The end of a text counts as a zero byte.
bool SameIdentityKey(std::string_view a, std::string_view b);

}  // namespace devicesieve
