#include "ui/add_dlg.h"

#include "names/usb_ids_file.h"
#include "text/program_text.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = editor_ids;

// A build setting: four lowercase hexadecimal digits, checked at configure time.
constexpr char kDefaultVendorId[] = DEVICESIEVE_DEFAULT_VENDOR_ID;

bool Within(std::int32_t value, std::int32_t max) {
  return value >= 0 && value <= max;
}

}  // namespace

CAddDlg::CAddDlg()
    : Dialog(EditorTemplate()), vid(kDefaultVendorId), m_strTitle(ProgramText(u8"添加设备")) {}

void CAddDlg::PrepareEdit() {
  m_bAddMode = false;
  m_strTitle = ProgramText(u8"编辑设备");
  const std::string& line = m_pMainDlg->Devices().TextAt(m_pMainDlg->SelectedIndex());
  DeviceFields fields = ParseDeviceRecord(line);
  vid = std::move(fields.vid);
  pid = std::move(fields.pid);
  width = fields.width;
  height = fields.height;
  assist = fields.assist;
  sdk = fields.sdk;
  custom = fields.custom;
  reserve = fields.reserve;
}

DeviceFields CAddDlg::Fields() const {
  return {vid, pid, width, height, assist, sdk, custom, reserve};
}

bool CAddDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetWindowText(m_strTitle);
  ShowNames();
  return true;
}

void CAddDlg::OnEditChange(int controlId) {
  if (controlId == ids::kVid || controlId == ids::kPid)
    ShowNames();
}

// The boxes' texts, not the members: the names follow what is typed before it
// is confirmed.
void CAddDlg::ShowNames() {
  const UsbNames names = LookUpUsbNames(GetDlgItemText(ids::kVid), GetDlgItemText(ids::kPid));
  SetDlgItemUnicodeText(ids::kVendorName, names.vendor);
  SetDlgItemUnicodeText(ids::kProductName, names.product);
}

void CAddDlg::DoDataExchange(DataExchange& exchange) {
  exchange.Text(ids::kVid, vid);
  exchange.Text(ids::kPid, pid);
  exchange.Integer(ids::kWidth, width, 0, kMaxResolution);
  exchange.Integer(ids::kHeight, height, 0, kMaxResolution);
  exchange.Integer(ids::kAssist, assist, 0, kMaxSetting);
  exchange.Integer(ids::kSdk, sdk, 0, kMaxSetting);
  exchange.Integer(ids::kCustom, custom, 0, kMaxSetting);
  exchange.Integer(ids::kReserve, reserve, 0, kMaxSetting);
}

bool CAddDlg::RouteCommand(int id) {
  // Enter in an edit box sends IDOK; it confirms exactly as the button does.
  static constexpr CommandEntry<CAddDlg> kCommands[] = {
      {ids::kConfirm, &CAddDlg::OnConfirm},
      {IDOK, &CAddDlg::OnConfirm},
  };
  return Dispatch(*this, kCommands, id);
}

void CAddDlg::OnConfirm() {
  if (!UpdateData(DataExchange::Direction::kFromControls))
    return;
  if (vid.size() != kIdLength || pid.size() != kIdLength) {
    MessageBox(ProgramText(u8"VID和PID长度必须为4"));
    return;
  }
  if (m_bAddMode) {
    if (m_pMainDlg != nullptr &&
        m_pMainDlg->Devices().ContainsIdentityKey(FormatDeviceRecord(Fields()))) {
      MessageBox(ProgramText(u8"该VID和PID已经存在"));
      return;
    }
    EndDialog(IDOK);
    return;
  }
  if (const std::string problem = EditRangeProblem(); !problem.empty()) {
    MessageBox(problem);
    return;
  }
  EndDialog(IDOK);
}

// The upper bounds are the exchange's own and inclusive, so that a line that add
// mode accepts can also be confirmed unchanged in edit mode.
std::string CAddDlg::EditRangeProblem() const {
  if (!Within(height, kMaxResolution) || !Within(width, kMaxResolution)) {
    return ProgramText(u8"分辨率格式错误！");
  }
  if (!Within(assist, kMaxSetting))
    return ProgramText(u8"辅摄像头配置格式错误！");
  if (!Within(sdk, kMaxSetting))
    return ProgramText(u8"SDK配置格式错误！");
  if (!Within(custom, kMaxSetting))
    return ProgramText(u8"自定义配置格式错误！");
  if (!Within(reserve, kMaxSetting))
    return ProgramText(u8"保留配置格式错误！");
  return {};
}

}  // namespace devicesieve
