// Turns a DialogTemplate into the extended dialog template that the Win32 dialog
// manager builds a window from, in memory; the texts become UTF-16 from code
// page 936. Running the template and reacting to it is left to
// Win32DialogWindow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/framework/dialog_template.h"

namespace devicesieve {

// Code page 936 bytes as UTF-16; a byte sequence that is not valid there becomes
// what the system makes of it, as it would in a narrow call.
std::wstring WideFromCodePage936(std::string_view bytes);

// The template in DLGTEMPLATEEX form, 4-byte aligned. List boxes are made
// owner-drawn without data of their own, so that they can show lines held by
// the window.
std::vector<std::uint32_t> BuildNativeTemplate(const DialogTemplate& dialogTemplate);

}  // namespace devicesieve
