/*
 * Asks the source for cameras, shows them as rows of a list box and turns the selected row back
 * into a camera. ShowCameras fills m_cameras and m_lines in the same order, so row i stands for
 * m_cameras[i], and OnOK indexes by that. OnInitDialog attaches the box to m_lines before the
 * first fill; each later fill rewrites the same lines and then calls LinesReset.
 */
#include "ui/camera_picker_dlg.h"

#include <algorithm>
#include <utility>

#include "core/device_record.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = camera_picker_ids;

// The list shows UTF-8, so its own words are UTF-8 too, not program bytes.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

bool InList(const ConnectedCamera& camera, const DeviceList* devices) {
  // The zeros stand in for width, height and the four settings, which a connected camera does not
  // supply.
  const std::string record = FormatDeviceRecord({camera.vid, camera.pid, 0, 0, 0, 0, 0, 0});
  // Without a list no camera counts as listed, so none is marked and the first one is offered.
  return devices != nullptr && devices->ContainsIdentityKey(record);
}

std::string CameraLine(const ConnectedCamera& camera, const DeviceList* devices) {
  std::string line = camera.vid + ":" + camera.pid + "  " + camera.maker + "  " + camera.product +
                     "  [" + camera.where + "]";
  if (InList(camera, devices))
    line += Utf8(u8"（已在列表中）");
  return line;
}

// The first camera the list does not hold yet, or the first of all when it holds
// every one; -1 without cameras.
int FirstCameraToOffer(const std::vector<ConnectedCamera>& cameras, const DeviceList* devices) {
  if (cameras.empty())
    return -1;
  const auto fresh = std::ranges::find_if(
      cameras, [devices](const ConnectedCamera& camera) { return !InList(camera, devices); });
  // With three cameras of which the first two are listed, this gives 2; with all three listed, 0.
  return fresh == cameras.end() ? 0 : static_cast<int>(fresh - cameras.begin());
}

}  // namespace

CCameraPickerDlg::CCameraPickerDlg(CameraSource source, const DeviceList* devices, Dialog* parent)
    : Dialog(CameraPickerTemplate(), parent), m_source(std::move(source)), m_devices(devices) {}

bool CCameraPickerDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  if (ListBoxView* list = ListBox(ids::kCameraList)) {
    list->SetLineEncoding(LineEncoding::kUtf8);
    list->Attach(&m_lines);
  }
  ShowCameras();
  return true;
}

bool CCameraPickerDlg::RouteCommand(int id) {
  static constexpr CommandEntry<CCameraPickerDlg> kCommands[] = {
      {ids::kRefresh, &CCameraPickerDlg::OnRefresh},
  };
  return Dispatch(*this, kCommands, id);
}

void CCameraPickerDlg::OnRefresh() {
  ShowCameras();
}

void CCameraPickerDlg::ShowCameras() {
  m_cameras = m_source ? m_source() : std::vector<ConnectedCamera>();
  m_lines.Clear();
  for (const ConnectedCamera& camera : m_cameras)
    m_lines.Append(CameraLine(camera, m_devices));
  if (m_cameras.empty())
    m_lines.Append(Utf8(u8"未发现已连接的摄像头"));
  ListBoxView* list = ListBox(ids::kCameraList);
  if (list == nullptr)
    return;
  list->LinesReset();
  const int first = FirstCameraToOffer(m_cameras, m_devices);
  list->SelectLine(first);
  list->ShowLine(first);
}

// Enter and 确定 both come here; without a chosen camera nothing happens.
void CCameraPickerDlg::OnOK() {
  const ListBoxView* list = ListBox(ids::kCameraList);
  const int selected = list == nullptr ? -1 : list->CurrentSelection();
  // Catches both no selection (-1) and the "none" line, which is row 0 while m_cameras is empty: 0
  // >= 0.
  if (selected < 0 || selected >= static_cast<int>(m_cameras.size()))
    return;
  m_chosen = m_cameras[static_cast<std::size_t>(selected)];
  EndDialog(IDOK);
}

// Goes through OnOK, so a double click on the "none" line leaves the dialog open.
void CCameraPickerDlg::OnListDoubleClick(int controlId) {
  if (controlId == ids::kCameraList)
    OnOK();
}

}  // namespace devicesieve
