// The program's pictures by resource id, from the icons compiled into the back
// end (ui/resources/icons.qrc). Which id names which picture is decided here.
#pragma once

#include <QIcon>

namespace devicesieve {

// Every size of the icon; a null icon for an id that names none.
QIcon ResourceIcon(int iconId);

}  // namespace devicesieve
