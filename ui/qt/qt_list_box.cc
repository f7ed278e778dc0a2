#include "ui/qt/qt_list_box.h"

#include <QAbstractListModel>
#include <QColor>
#include <QItemSelectionModel>
#include <QListView>
#include <QTextDocument>

#include <algorithm>
#include <climits>

#include "ui/qt/qt_text.h"

namespace devicesieve {

// Rows are counted here and changed only between the begin and end calls, so
// the view always sees a count that agrees with what it was told.
class LineListModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (lines_ == nullptr || !index.isValid())
      return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= lines_->size())
      return {};
    if (role == Qt::ToolTipRole)
      return ToolTip(index.row());
    // The style draws a selected line in the selection's text colour instead.
    if (role == Qt::ForegroundRole)
      return marks_ && marks_(index.row()) ? QVariant(QColor(0xC0, 0x00, 0x00)) : QVariant();
    if (role != Qt::DisplayRole)
      return {};
    const std::string_view line = (*lines_)[row];
    if (encoding_ == LineEncoding::kUtf8)
      return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    return ShownText(line);
  }

  void SetEncoding(LineEncoding encoding) {
    beginResetModel();
    encoding_ = encoding;
    endResetModel();
  }

  void SetToolTips(ListBoxView::LineToolTipSource source) { toolTips_ = std::move(source); }
  void SetMarks(ListBoxView::LineMarkSource source) { marks_ = std::move(source); }

  void Attach(const DeviceLines* lines) {
    beginResetModel();
    lines_ = lines;
    rows_ = HeldCount();
    endResetModel();
  }

  void Reset() { Attach(lines_); }

  void Append(int count) {
    if (count <= 0)
      return;
    beginInsertRows({}, rows_, rows_ + count - 1);
    rows_ += count;
    endInsertRows();
  }

  void Remove(int index) {
    if (index < 0 || index >= rows_)
      return;
    beginRemoveRows({}, index, index);
    --rows_;
    endRemoveRows();
  }

  void Replace(int index) {
    if (index < 0 || index >= rows_)
      return;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }

 private:
  int HeldCount() const {
    if (lines_ == nullptr)
      return 0;
    return static_cast<int>(std::min<std::size_t>(lines_->size(), INT_MAX));
  }

  // A tooltip that Qt would take for rich text is given as the rich text that
  // shows it as it stands, so that a name holding "<b>" shows those letters.
  QVariant ToolTip(int row) const {
    if (!toolTips_)
      return {};
    const std::string tip = toolTips_(row);
    if (tip.empty())
      return {};
    const QString text = QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()));
    if (Qt::mightBeRichText(text))
      return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    return text;
  }

  const DeviceLines* lines_ = nullptr;
  int rows_ = 0;
  LineEncoding encoding_ = LineEncoding::kProgramCodePage;
  ListBoxView::LineToolTipSource toolTips_;
  ListBoxView::LineMarkSource marks_;
};

QtListBox::QtListBox(QListView& view) : view_(view), model_(new LineListModel(&view)) {
  view_.setModel(model_);
  view_.setSelectionMode(QAbstractItemView::SingleSelection);
  view_.setSelectionBehavior(QAbstractItemView::SelectRows);
  view_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_.setUniformItemSizes(true);
  view_.setTextElideMode(Qt::ElideNone);
  view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void QtListBox::Attach(const DeviceLines* lines) {
  model_->Attach(lines);
}

void QtListBox::LinesReset() {
  view_.clearSelection();
  model_->Reset();
}

void QtListBox::LinesAppended(int count) {
  model_->Append(count);
}

// The view moves its current row off a removed one and, in single selection,
// selects the row it moves to; the selection is put back as the rule has it.
void QtListBox::LineRemoved(int index) {
  if (index < 0 || index >= model_->rowCount({}))
    return;
  const int selected = CurrentSelection();
  model_->Remove(index);
  if (selected == index) {
    Select(-1);
    return;
  }
  Select(selected > index ? selected - 1 : selected);
}

void QtListBox::LineReplaced(int index) {
  if (CurrentSelection() == index)
    Select(-1);
  model_->Replace(index);
}

void QtListBox::SetLineToolTips(LineToolTipSource source) {
  model_->SetToolTips(std::move(source));
}

void QtListBox::SetLineMarks(LineMarkSource source) {
  model_->SetMarks(std::move(source));
  view_.viewport()->update();
}

void QtListBox::ShowLine(int index) {
  if (index < 0 || index >= model_->rowCount({}))
    return;
  view_.scrollTo(model_->index(index), QAbstractItemView::EnsureVisible);
}

int QtListBox::CurrentSelection() const {
  const QModelIndexList selected = view_.selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void QtListBox::SelectLine(int index) {
  Select(index >= 0 && index < model_->rowCount({}) ? index : -1);
}

void QtListBox::SetLineEncoding(LineEncoding encoding) {
  model_->SetEncoding(encoding);
}

void QtListBox::Select(int row) {
  if (row < 0) {
    view_.clearSelection();
    return;
  }
  view_.selectionModel()->select(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

}  // namespace devicesieve
