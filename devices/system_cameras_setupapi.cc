/*
 * Lists the present USB nodes through SetupAPI and keeps one camera per device. Each node passes a
 * chain of filters: a compatible id of the video class, a readable hardware id, the parent device
 * when the node is a single interface, and an instance id not seen before. A node that fails one
 * is skipped, and a property that cannot be read becomes an empty value. Windows hands out UTF-16,
 * which is converted to ASCII for the id parsers and to UTF-8 for the strings returned.
 */
#include "devices/system_cameras.h"

// initguid.h makes devpkey.h define the property keys rather than declare them.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/usb_hardware_id.h"

namespace devicesieve {
namespace {

// Owns the device list handle and frees it on every return path. Copying is deleted because two
// owners would destroy the same handle twice.
struct DeviceInfoSet {
  explicit DeviceInfoSet(HDEVINFO set) : handle(set) {}
  ~DeviceInfoSet() {
    if (handle != INVALID_HANDLE_VALUE)
      ::SetupDiDestroyDeviceInfoList(handle);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  HDEVINFO handle;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty())
    return {};
  // Without an output buffer the call returns the number of bytes needed. The input length is
  // given, so that number counts no closing zero.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

// Identifiers are ASCII; anything else becomes '?', which no reader accepts.
std::string Ascii(std::wstring_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (const wchar_t c : text)
    ascii += c < 0x80 ? static_cast<char>(c) : '?';
  return ascii;
}

// The texts of a REG_MULTI_SZ or REG_SZ property, empty when there is none.
std::vector<std::wstring> TextsProperty(HDEVINFO set, SP_DEVINFO_DATA& node, DWORD property) {
  DWORD type = 0;
  // The first call has no buffer and serves to learn the type and the size in bytes. Starting from
  // 0 lets a call that fills in nothing read as no property.
  DWORD size = 0;
  ::SetupDiGetDeviceRegistryPropertyW(set, &node, property, &type, nullptr, 0, &size);
  if (size == 0 || (type != REG_MULTI_SZ && type != REG_SZ))
    return {};
  // The two extra characters stay zero and end the list even when the stored data lacks its
  // closing zeros: 20 bytes give 10 characters and 2 more.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &node, property, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr)) {
    return {};
  }
  std::vector<std::wstring> texts;
  // Each text ends with a zero and an empty text ends the list. A REG_SZ has no empty text of its
  // own; the added zeros supply it.
  for (const wchar_t* text = buffer.data(); *text != L'\0'; text += wcslen(text) + 1)
    texts.emplace_back(text);
  return texts;
}

bool HasVideoInterface(const std::vector<std::wstring>& compatibleIds) {
  for (const std::wstring& id : compatibleIds) {
    if (IsVideoClassCompatibleId(Ascii(id)))
      return true;
  }
  return false;
}

std::optional<UsbHardwareId> FirstUsbHardwareId(const std::vector<std::wstring>& hardwareIds) {
  for (const std::wstring& id : hardwareIds) {
    if (std::optional<UsbHardwareId> read = ReadUsbHardwareId(Ascii(id)))
      return read;
  }
  return std::nullopt;
}

std::wstring InstanceId(DEVINST node) {
  ULONG length = 0;
  if (::CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS)
    return {};
  // The length leaves out the closing zero that the call writes, so there is room for one more
  // character, cut off again below.
  std::wstring id(length + 1, L'\0');
  if (::CM_Get_Device_IDW(node, id.data(), length + 1, 0) != CR_SUCCESS)
    return {};
  id.resize(length);
  return id;
}

std::wstring LocationText(DEVINST node) {
  wchar_t buffer[512] = {};
  // In bytes, less one character: 1022 of 1024. The zeroed buffer thus stays terminated whatever
  // the call writes.
  ULONG size = sizeof(buffer) - sizeof(wchar_t);
  if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_INFORMATION, nullptr, buffer, &size,
                                          0) != CR_SUCCESS) {
    return {};
  }
  return buffer;
}

// The product string the device reported on the bus; Windows keeps no maker string.
std::wstring ReportedProduct(HDEVINFO set, SP_DEVINFO_DATA& node) {
  DEVPROPTYPE type = 0;
  wchar_t buffer[512] = {};
  if (!::SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(buffer),
                                   sizeof(buffer) - sizeof(wchar_t), nullptr, 0) ||
      type != DEVPROP_TYPE_STRING) {
    return {};
  }
  return buffer;
}

}  // namespace

// A composite device appears as one node per interface, each with "&MI_xx" in
// its hardware id, under the node of the device; the device is counted once, by
// that parent node, and its location is the parent's.
std::vector<ConnectedCamera> SystemVideoDevices() {
  std::vector<ConnectedCamera> cameras;
  // "USB" names the enumerator, and all classes are asked for because a camera's nodes may belong
  // to different setup classes. DIGCF_PRESENT leaves out devices that are no longer plugged in.
  const DeviceInfoSet set(
      ::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
  if (set.handle == INVALID_HANDLE_VALUE)
    return cameras;
  std::set<std::wstring> seen;
  SP_DEVINFO_DATA node{};
  // SetupAPI refuses the structure unless its size is set beforehand.
  node.cbSize = sizeof(node);
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.handle, index, &node); ++index) {
    if (!HasVideoInterface(TextsProperty(set.handle, node, SPDRP_COMPATIBLEIDS)))
      continue;
    const std::optional<UsbHardwareId> ids =
        FirstUsbHardwareId(TextsProperty(set.handle, node, SPDRP_HARDWAREID));
    if (!ids)
      continue;
    // A node without an interface part is the device itself; for an interface node the parent
    // takes its place.
    DEVINST device = node.DevInst;
    if (ids->interfaceNode && ::CM_Get_Parent(&device, node.DevInst, 0) != CR_SUCCESS)
      continue;
    const std::wstring instance = InstanceId(device);
    // Two video interfaces of one device lead to the same parent, so the second insert fails and
    // the device is listed once. An empty id could not tell devices apart.
    if (instance.empty() || !seen.insert(instance).second)
      continue;
    // The product is read from the matched node, the location from the device. The maker stays
    // empty for the caller's lookup to fill.
    cameras.push_back({ids->vid,
                       ids->pid,
                       {},
                       Utf8(ReportedProduct(set.handle, node)),
                       Utf8(LocationText(device))});
  }
  return cameras;
}

}  // namespace devicesieve
