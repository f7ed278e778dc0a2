#include "ui/qt/qt_window_system.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/qt/dialog_layout.h"
#include "ui/qt/file_filter.h"
#include "ui/qt/qt_dialog_window.h"
#include "ui/qt/qt_text.h"

namespace devicesieve {
namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone:
      return QMessageBox::NoIcon;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kStop:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

void SetUpBox(QMessageBox& box, std::string_view text, std::string_view caption, MessageIcon icon) {
  box.setIcon(BoxIcon(icon));
  box.setWindowTitle(ShownText(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ShownText(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.setFont(MessageFont());
}

QWidget* OwnerWidget(DialogWindow* owner) {
  auto* window = dynamic_cast<QtDialogWindow*>(owner);
  return window == nullptr ? nullptr : &window->Widget();
}

}  // namespace

std::unique_ptr<DialogWindow> QtWindowSystem::CreateDialogWindow(
    Dialog& dialog, const DialogTemplate& dialogTemplate, DialogWindow* owner) {
  return std::make_unique<QtDialogWindow>(dialog, dialogTemplate,
                                          dynamic_cast<QtDialogWindow*>(owner));
}

void QtWindowSystem::ShowMessageBox(DialogWindow* owner, std::string_view text,
                                    std::string_view caption, MessageIcon icon) {
  QWidget* ownerWidget = OwnerWidget(owner);
  if (ownerWidget == nullptr) {
    auto* box = new QMessageBox;
    SetUpBox(*box, text, caption, icon);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return;
  }
  QMessageBox box(ownerWidget);
  SetUpBox(box, text, caption, icon);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  ActivateOwner(ownerWidget);
}

std::optional<std::filesystem::path> QtWindowSystem::ShowFileDialog(
    DialogWindow* owner, const FileDialogRequest& request) {
  QWidget* ownerWidget = OwnerWidget(owner);
  QFileDialog dialog(ownerWidget);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool saving = request.mode == FileDialogMode::kSave;
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Like the native dialog without a must-exist flag, an open dialog takes a
  // typed name of a file that is not there; opening it then reports the failure.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   (request.options & kFileDialogOverwritePrompt) == 0);
  const QStringList nameFilters = NameFilters(ParseFileFilter(request.filter));
  if (!nameFilters.isEmpty())
    dialog.setNameFilters(nameFilters);
  if (!request.defaultExtension.empty())
    dialog.setDefaultSuffix(ShownText(request.defaultExtension));
  if (!request.initialPath.empty())
    dialog.selectFile(ShownPath(request.initialPath));
  dialog.setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  const int result = dialog.exec();
  ActivateOwner(ownerWidget);
  if (result != QDialog::Accepted)
    return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return std::nullopt;
  return NativePath(chosen.first());
}

}  // namespace devicesieve
