// Pictures of the windows as the Win32 back end draws them, for the
// documentation: the client areas of the main window with a short list, the
// device editor, the About box and the camera picker on made-up cameras, each
// printed by the windows themselves into a 32-bit BMP file.
// Usage: take_win32_screenshots.exe OUTPUT-FOLDER
#include "ui/win32/win32_api.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/ui_win32/timer_script.h"
#include "text/program_text.h"
#include "ui/add_dlg.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/framework/application.h"
#include "ui/resource_ids.h"
#include "ui/win32/win32_dialog_window.h"
#include "ui/win32/win32_window_system.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// Each window prints its frame and client area into a picture of its own, which
// is copied to its place; the children are printed one by one, bottom first,
// since not every system prints them for their parent. Controls clip their
// painting to their client area in device units, hence no shifted origin.
void PrintWithChildren(HWND window, const RECT& pictureFrame, HDC context) {
  RECT frame{};
  ::GetWindowRect(window, &frame);
  if (::GetParent(window) == nullptr)
    frame = pictureFrame;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC own = ::CreateCompatibleDC(context);
  HBITMAP ownPicture = ::CreateCompatibleBitmap(context, width, height);
  const HGDIOBJ previous = ::SelectObject(own, ownPicture);
  // What a window leaves undrawn (a frame, without a display) stays the face colour.
  const RECT whole{0, 0, width, height};
  ::FillRect(own, &whole, ::GetSysColorBrush(COLOR_3DFACE));
  ::SendMessageA(window, WM_PRINT, reinterpret_cast<WPARAM>(own),
                 PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
  ::BitBlt(context, frame.left - pictureFrame.left, frame.top - pictureFrame.top, width, height,
           own, 0, 0, SRCCOPY);
  ::SelectObject(own, previous);
  ::DeleteObject(ownPicture);
  ::DeleteDC(own);
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::IsWindowVisible(child))
      children.push_back(child);
  }
  for (auto child = children.rbegin(); child != children.rend(); ++child)
    PrintWithChildren(*child, pictureFrame, context);
}

// The client area only: a display-less system may draw no window frames.
RECT ClientFrame(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

bool SaveWindowPicture(HWND window, const fs::path& path) {
  const RECT frame = ClientFrame(window);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC context = ::CreateCompatibleDC(screen);
  HBITMAP picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (picture == nullptr)
    return false;
  const HGDIOBJ previous = ::SelectObject(context, picture);
  PrintWithChildren(window, frame, context);
  ::GdiFlush();
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(width) * height * 4;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + pixelBytes;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), pixelBytes);
  ::SelectObject(context, previous);
  ::DeleteObject(picture);
  ::DeleteDC(context);
  return static_cast<bool>(out);
}

int TakePictures(const fs::path& folder) {
  Win32WindowSystem system;
  SetWindowSystem(&system);
  SetApplicationName("deviceSieve");
  CdeviceSieveApp app;
  CdeviceSieveDlg window;
  app.m_pMainWnd = &window;

  const fs::path list = folder / "screenshot-list.dsv";
  const std::vector<std::string> lines = {
      "1a2b_0001_1920_1080_00_01_00_00", "1a2b_0002_1280_0720_01_00_00_00",
      "3c4d_00a0_0640_0480_00_00_02_00", "3c4d_00b0_1280_07x0_00_00_00"};
  SaveDeviceListFile(list, lines, *ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY));
  const auto main = [&window] {
    const auto* native = dynamic_cast<const Win32DialogWindow*>(window.Window());
    return native == nullptr ? nullptr : native->Handle();
  };
  const auto picture = [&folder](HWND shown, const char* name) {
    ::RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveWindowPicture(shown, folder / name);
  };
  const std::string editorCaption = ProgramText(u8"添加设备");
  const std::string aboutCaption = ProgramText(u8"关于 deviceSieve");
  bool done = false;
  {
    TimerScript script({
        [&] { return main() != nullptr && ::IsWindowVisible(main()); },
        [&] {
          window.OpenFromPath(list);
          ::SendDlgItemMessageA(main(), main_window_ids::kDeviceList, LB_SETCURSEL, 1, 0);
          return true;
        },
        [&] {
          picture(main(), "windows-main.bmp");
          return true;
        },
        [&] {
          // Ctrl+F, as the window's key table has it.
          window.HandleKey(Ctrl(LetterKey('F')), main_window_ids::kDeviceList);
          return true;
        },
        [&] {
          const HWND find = FindDialog(main(), ProgramText(u8"查找"));
          if (find == nullptr)
            return false;
          ::SetDlgItemTextW(find, find_ids::kText, L"3c4d:00a0");
          ::SendDlgItemMessageW(find, find_ids::kText, EM_SETSEL, 0, -1);
          picture(find, "windows-find-box.bmp");
          ::PostMessageA(find, WM_COMMAND, IDCANCEL, 0);
          ::PostMessageA(::GetDlgItem(main(), main_window_ids::kAdd), BM_CLICK, 0, 0);
          return true;
        },
        [&] {
          const HWND editor = FindDialog(main(), editorCaption);
          if (editor == nullptr)
            return false;
          picture(editor, "windows-editor.bmp");
          ::PostMessageA(editor, WM_CLOSE, 0, 0);
          ::PostMessageA(main(), WM_SYSCOMMAND, kAboutCommand, 0);
          return true;
        },
        [&] {
          const HWND about = FindDialog(main(), aboutCaption);
          if (about == nullptr)
            return false;
          picture(about, "windows-about.bmp");
          ::PostMessageA(about, WM_CLOSE, 0, 0);
          ::PostMessageA(main(), WM_CLOSE, 0, 0);
          done = true;
          return true;
        },
    });
    window.DoModal();
  }
  app.m_pMainWnd = nullptr;

  // The camera picker on made-up cameras, the first already in the list; the
  // picture shows no machine's devices.
  CAddDlg editor;
  editor.m_pMainDlg = &window;
  editor.m_cameraSource = [] {
    return std::vector<ConnectedCamera>{
        {"1a2b", "0002", "Acme Optics", "Desk Cam HD", "Port_#0002.Hub_#0001"},
        {"5e6f", "0a10", "\xE5\x85\x89\xE5\xBD\xB1\xE7\xA7\x91\xE6\x8A\x80", "Cam & <Pro>",
         "Port_#0001.Hub_#0003"},
    };
  };
  const auto editorWindow = [&editorCaption] { return FindDialog(nullptr, editorCaption); };
  bool pickerDone = false;
  {
    TimerScript script({
        [&] {
          const HWND shown = editorWindow();
          if (shown == nullptr)
            return false;
          ::PostMessageA(::GetDlgItem(shown, editor_ids::kPickCamera), BM_CLICK, 0, 0);
          return true;
        },
        [&] {
          const HWND picker = FindDialog(editorWindow(), ProgramText(u8"选择已连接设备"));
          if (picker == nullptr)
            return false;
          picture(picker, "windows-camera-picker.bmp");
          ::PostMessageA(picker, WM_CLOSE, 0, 0);
          return true;
        },
        [&] {
          const HWND shown = editorWindow();
          if (shown == nullptr || !::IsWindowEnabled(shown))
            return false;
          ::PostMessageA(shown, WM_CLOSE, 0, 0);
          pickerDone = true;
          return true;
        },
    });
    editor.DoModal();
  }
  SetWindowSystem(nullptr);
  std::error_code ignored;
  fs::remove(list, ignored);
  return done && pickerDone ? 0 : 1;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: take_win32_screenshots OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  return devicesieve::TakePictures(argv[1]);
}
