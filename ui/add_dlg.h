// The device editor: the modal dialog in which the user types one device's eight
// fields, for a new line (add mode, with the duplicate check) or for the
// selected line (edit mode, with its range tests). It only reads the list; the
// caller turns the fields into a record and changes the list on IDOK.
#pragma once

#include <cstdint>
#include <string>

#include "core/device_record.h"
#include "ui/device_list_owner.h"
#include "ui/framework/dialog.h"

namespace devicesieve {

class CAddDlg : public Dialog {
 public:
  CAddDlg();

  // Switches to edit mode and loads the owner's selected line into the fields.
  // With no line selected the list's InvalidArgumentError passes out unhandled.
  void PrepareEdit();
  void OnConfirm();

  // The fields as they stand, for the caller after IDOK.
  DeviceFields Fields() const;

  DeviceListOwner* m_pMainDlg = nullptr;
  std::string vid;
  std::string pid;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool m_bAddMode = true;
  std::int32_t assist = 0;
  std::string m_strTitle;
  std::int32_t sdk = 0;
  std::int32_t custom = 0;
  std::int32_t reserve = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& exchange) override;
  bool RouteCommand(int id) override;
  // Typing in the VID or PID box shows the names of what the boxes hold.
  void OnEditChange(int controlId) override;

 private:
  void ShowNames();
  // The message of the first edit-mode range test that fails, empty when all pass.
  std::string EditRangeProblem() const;
};

}  // namespace devicesieve
