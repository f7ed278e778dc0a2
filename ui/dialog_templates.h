// The program's three dialog templates: the main window, the About box and the
// device editor, with their controls in tab order, in dialog units.
#pragma once

#include "ui/framework/dialog_template.h"

namespace devicesieve {

const DialogTemplate& MainWindowTemplate();
const DialogTemplate& AboutTemplate();
const DialogTemplate& EditorTemplate();

}  // namespace devicesieve
