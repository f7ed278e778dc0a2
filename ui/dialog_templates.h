// The program's dialog templates: the main window, the About box, the device
// editor and its camera picker, with their controls in tab order, in dialog units.
#pragma once

#include "ui/framework/dialog_template.h"

namespace devicesieve {

const DialogTemplate& MainWindowTemplate();
const DialogTemplate& AboutTemplate();
const DialogTemplate& EditorTemplate();
const DialogTemplate& CameraPickerTemplate();
const DialogTemplate& FindTemplate();

}  // namespace devicesieve
