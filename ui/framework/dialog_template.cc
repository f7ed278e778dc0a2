/*
 * Finds a control by id: the first match in template order, as a pointer into controls, or
 * nullptr.
 */
#include "ui/framework/dialog_template.h"

namespace devicesieve {

const ControlTemplate* DialogTemplate::Control(int controlId) const {
  for (const ControlTemplate& control : controls) {
    if (control.id == controlId)
      return &control;
  }
  return nullptr;
}

}  // namespace devicesieve
