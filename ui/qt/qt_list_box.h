// A list box control as a QListView over a model that reads the lines where the
// window holds them, converting each shown line for display only. Nothing is
// kept per line, so a million lines cost the view nothing until they are drawn.
#pragma once

#include "ui/framework/window_system.h"

class QListView;

namespace devicesieve {

class LineListModel;

class QtListBox final : public ListBoxView {
 public:
  // Sets up the view (single selection, uniform rows) and gives it the model,
  // which the view owns.
  explicit QtListBox(QListView& view);

  void Attach(const DeviceLines* lines) override;
  void LinesReset() override;
  void LinesAppended(int count) override;
  void LineRemoved(int index) override;
  void LineReplaced(int index) override;
  int CurrentSelection() const override;
  void SelectLine(int index) override;
  void ShowLine(int index) override;
  void SetLineEncoding(LineEncoding encoding) override;
  void SetLineToolTips(LineToolTipSource source) override;
  void SetLineMarks(LineMarkSource source) override;

 private:
  // Selects the row alone, or nothing for -1.
  void Select(int row);

  QListView& view_;
  LineListModel* model_;
};

}  // namespace devicesieve
