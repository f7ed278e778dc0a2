// The list box of the Windows back end: an owner-drawn list box without data of
// its own (LBS_NODATA), told only how many lines there are and drawing each from
// the lines the window holds, so a million lines cost it nothing per line.
// Creating the control is left to the dialog template; the dialog passes on the
// drawing messages. Its tooltip asks for the text of the line under the pointer
// alone, when the pointer moves onto it.
#pragma once

#include "ui/win32/win32_api.h"

#include "ui/framework/window_system.h"

namespace devicesieve {

class Win32ListBox final : public ListBoxView {
 public:
  explicit Win32ListBox(HWND control) : control_(control) {}

  void Attach(const DeviceLines* lines) override;
  void LinesReset() override;
  void LinesAppended(int count) override;
  void LineRemoved(int index) override;
  void LineReplaced(int index) override;
  int CurrentSelection() const override;
  void SelectLine(int index) override;
  void ShowLine(int index) override;
  void SetLineEncoding(LineEncoding encoding) override;
  // A tooltip control that follows the line under the pointer.
  void SetLineToolTips(LineToolTipSource source) override;
  void SetLineMarks(LineMarkSource source) override;

  // The line's bytes, as the system shows narrow text, or UTF-8 lines through
  // the wide-character call (WM_DRAWITEM).
  void DrawItem(const DRAWITEMSTRUCT& item) const;
  // Once the window is gone every call does nothing.
  void Detach() { control_ = nullptr; }

 private:
  int HeldCount() const;
  void Select(int index);

  static LRESULT CALLBACK ListProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR self);
  // Gives the tooltip the text and the rectangle of the line under the point.
  void TrackLineAt(POINT point);

  HWND control_;
  const DeviceLines* lines_ = nullptr;
  LineEncoding encoding_ = LineEncoding::kProgramCodePage;
  LineToolTipSource toolTipSource_;
  LineMarkSource marks_;
  // The tooltip control, owned by the dialog, and the line it shows; -1 for none.
  HWND toolTip_ = nullptr;
  int toolTipLine_ = -1;
};

}  // namespace devicesieve
