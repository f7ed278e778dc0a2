// The camera picker: a modal dialog, opened from the device editor, that lists
// the connected cameras (vid:pid, maker, product, where they are plugged in),
// marks those whose identity key the device list already has, and gives the
// chosen camera back. Finding the cameras is the source's job; the picker only
// shows them and can ask again (刷新).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "devices/connected_cameras.h"
#include "ui/framework/dialog.h"

namespace devicesieve {

class CCameraPickerDlg : public Dialog {
 public:
  // The list is read for the marks and may be nullptr; it must outlive the run.
  CCameraPickerDlg(CameraSource source, const DeviceList* devices, Dialog* parent);

  // The camera chosen by the run that ended with IDOK.
  const std::optional<ConnectedCamera>& Chosen() const { return m_chosen; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool RouteCommand(int id) override;
  void OnListDoubleClick(int controlId) override;

 private:
  void OnRefresh();
  // Asks the source again and shows what it gives, with the first camera that
  // the list does not hold yet selected.
  void ShowCameras();

  CameraSource m_source;
  const DeviceList* m_devices;
  std::vector<ConnectedCamera> m_cameras;
  // UTF-8, as the device strings are: one per camera, or the one "none" line.
  DeviceLines m_lines;
  std::optional<ConnectedCamera> m_chosen;
};

}  // namespace devicesieve
