/*
 * Runs a modal dialog on a back-end window and answers that window's events. DoModal keeps window_
 * for one run; the helpers that reach controls test it first and outside a run do nothing or
 * return an empty result. The Handle entry points pass events to virtual hooks, or to the
 * application for help, inside Guarded, which turns a std::exception into a stop box. An OK
 * command goes through RouteCommand, OnOK and UpdateData before EndDialog ends the run.
 */
#include "ui/framework/dialog.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "text/program_text.h"
#include "ui/framework/application.h"

namespace devicesieve {
namespace {

// What the guard shows for an error that escapes a handler: the system's own
// wording for the kinds it knows, the error's text otherwise.
std::string GuardText(const std::exception& error) {
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return ProgramText(u8"参数错误。");
  }
  // The cast matches derived classes too, so a std::bad_array_new_length also gets the
  // out-of-memory text.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    return ProgramText(u8"内存不足。");
  return error.what();
}

// Template order is tab order, so the first control with the bit is the one Tab would start from.
// Without one the result is kNoControlId and HandleInitDialog leaves the focus alone.
int FirstTabStop(const DialogTemplate& dialogTemplate) {
  for (const ControlTemplate& control : dialogTemplate.controls) {
    if ((control.style & style::kTabStop) != 0)
      return control.id;
  }
  return kNoControlId;
}

}  // namespace

Dialog::Dialog(const DialogTemplate& dialogTemplate, Dialog* parent)
    : template_(dialogTemplate), parent_(parent) {}

Dialog::~Dialog() = default;

int Dialog::DoModal() {
  window_ = CurrentWindowSystem().CreateDialogWindow(*this, template_, OwnerWindow());
  // -1 differs from IDOK (1) and IDCANCEL (2), so a caller can tell a window that was not created
  // from a cancelled one.
  if (window_ == nullptr)
    return -1;
  // window_ must be set before this call, because RunModal calls HandleInitDialog, which fills the
  // controls through window_.
  const int result = window_->RunModal();
  // Destroyed here and not in EndDialog, which handlers call while RunModal is still on the stack.
  window_.reset();
  return result;
}

void Dialog::EndDialog(int result) {
  if (window_ != nullptr)
    window_->EndModal(result);
}

void Dialog::HandleInitDialog() {
  Guarded([this] {
    // False means the hook has placed the focus itself, so it stays there.
    if (!OnInitDialog())
      return;
    const int first = FirstTabStop(template_);
    if (first != kNoControlId)
      window_->FocusControl(first);
  });
}

void Dialog::HandleCommand(int id) {
  Guarded([this, id] {
    // The window's own commands come first, so a derived dialog can take over IDOK or IDCANCEL; an
    // unclaimed id other than these two is ignored.
    if (RouteCommand(id))
      return;
    if (id == IDOK) {
      OnOK();
      return;
    }
    if (id == IDCANCEL)
      OnCancel();
  });
}

void Dialog::HandleDropFiles(const std::vector<std::filesystem::path>& paths) {
  Guarded([this, &paths] { OnDropFiles(paths); });
}

void Dialog::HandleSystemCommand(int command) {
  Guarded([this, command] { OnSysCommand(command); });
}

void Dialog::HandleEditChange(int controlId) {
  Guarded([this, controlId] { OnEditChange(controlId); });
}

bool Dialog::HandleKey(KeyChord chord, int focusedControl) {
  bool taken = false;
  Guarded([this, chord, focusedControl, &taken] {
    // A handler that fails has still taken its key.
    taken = true;
    taken = RouteKey(chord, focusedControl);
  });
  return taken;
}

void Dialog::HandleHelpKey() {
  Guarded([] {
    if (Application* application = CurrentApplication())
      application->OnHelp();
  });
}

void Dialog::HandleListDoubleClick(int controlId) {
  Guarded([this, controlId] { OnListDoubleClick(controlId); });
}

bool Dialog::OnInitDialog() {
  UpdateData(DataExchange::Direction::kToControls);
  return true;
}

// With no rows to exchange nothing can fail, so by default OK simply closes the dialog with IDOK.
void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  // After a failed reading the dialog stays open, with the focus on the control that failed.
  if (UpdateData(DataExchange::Direction::kFromControls))
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void Dialog::OnDropFiles(const std::vector<std::filesystem::path>&) {}

void Dialog::OnSysCommand(int) {}

void Dialog::OnListDoubleClick(int) {}
void Dialog::OnEditChange(int) {}

bool Dialog::RouteCommand(int) {
  return false;
}

bool Dialog::RouteKey(KeyChord, int) {
  return false;
}

bool Dialog::UpdateData(DataExchange::Direction direction) {
  // No window counts as a failed exchange, so the members keep their values.
  if (window_ == nullptr)
    return false;
  DataExchange exchange(*window_, direction);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

std::string Dialog::GetDlgItemText(int controlId) const {
  return window_ == nullptr ? std::string() : window_->ControlText(controlId);
}

void Dialog::SetDlgItemText(int controlId, std::string_view text) {
  if (window_ != nullptr)
    window_->SetControlText(controlId, text);
}

void Dialog::SetDlgItemUnicodeText(int controlId, std::string_view utf8) {
  if (window_ != nullptr)
    window_->SetControlUnicodeText(controlId, utf8);
}

void Dialog::SetWindowText(std::string_view caption) {
  if (window_ != nullptr)
    window_->SetCaption(caption);
}

void Dialog::GotoDlgCtrl(int controlId) {
  if (window_ != nullptr)
    window_->FocusControl(controlId);
}

void Dialog::MessageBox(std::string_view text, std::optional<std::string_view> caption,
                        MessageIcon icon) {
  // Outside a run window_ is null and the box opens without an owner, so the call may return while
  // it is still showing.
  CurrentWindowSystem().ShowMessageBox(window_.get(), text, caption.value_or(ApplicationName()),
                                       icon);
}

ListBoxView* Dialog::ListBox(int controlId) const {
  return window_ == nullptr ? nullptr : window_->ListBox(controlId);
}

// The handler has already unwound when the box opens, and what it changed before throwing stays
// changed.
template <class Handler>
void Dialog::Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    MessageBox(GuardText(error), std::nullopt, MessageIcon::kStop);
  }
}

DialogWindow* Dialog::OwnerWindow() const {
  // A given parent decides alone: if it is not running, the dialog gets no owner, and the main
  // window is not tried instead.
  if (parent_ != nullptr)
    return parent_->Window();
  const Application* application = CurrentApplication();
  if (application == nullptr || application->m_pMainWnd == nullptr)
    return nullptr;
  if (application->m_pMainWnd == this)
    return nullptr;
  return application->m_pMainWnd->Window();
}

}  // namespace devicesieve
