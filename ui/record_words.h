// A line of the device list in words, for its tooltip: what a normal record's
// settings mean (the help text's words), or what keeps a line from being a
// normal record. UTF-8, as tooltips take it; the record itself is not changed.
#pragma once

#include <string>
#include <string_view>

// IsNormalRecord: the lines that are not normal records are drawn in red.
#include "core/identity_key.h"

namespace devicesieve {

// "辅摄像头 · 插值 1280×720 · DirectShow · 定制 2" for a normal record; empty for
// any other line.
std::string RecordMeaning(std::string_view line);

// Each problem of a line that is not a normal record, in byte order after a wrong
// length, joined by "；" ("长度 30，应为 31", "第 9 字节不是下划线", "HEIGHT 不是数字");
// empty for a normal record. Byte positions count from 0, as `dsv check` says them.
std::string RecordProblemWords(std::string_view line);

}  // namespace devicesieve
