/*
 * Passes the typed text to the search function given by the opener, with both search buttons
 * meeting in one method that differs only by direction.
 */
#include "ui/find_dlg.h"

#include <utility>

#include "text/program_text.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = find_ids;

std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

std::string NotFoundText(std::string_view typed) {
  return CodePage936FromUtf8Lossy(Utf8(u8"找不到“") + std::string(typed) + Utf8(u8"”"));
}

CFindDlg::CFindDlg(std::string lastSearch, Search search, Dialog* parent)
    : Dialog(FindTemplate(), parent),
      m_strTyped(std::move(lastSearch)),
      m_search(std::move(search)) {}

bool CFindDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetDlgItemUnicodeText(ids::kText, m_strTyped);
  GotoDlgCtrl(ids::kText);
  // False says that the focus was set here; in a Windows dialog, true would let the system choose
  // the control.
  return false;
}

bool CFindDlg::RouteCommand(int id) {
  static constexpr CommandEntry<CFindDlg> kCommands[] = {
      {ids::kPrevious, &CFindDlg::OnFindPrevious},
  };
  return Dispatch(*this, kCommands, id);
}

void CFindDlg::OnOK() {
  FindAndClose(SearchDirection::kNext);
}

void CFindDlg::OnFindPrevious() {
  FindAndClose(SearchDirection::kPrevious);
}

void CFindDlg::FindAndClose(SearchDirection direction) {
  m_strTyped = Window() == nullptr ? std::string() : Window()->ControlUnicodeText(ids::kText);
  // Calling an empty std::function would throw, so a box without a search function reports that
  // nothing was found.
  if (m_search && m_search(m_strTyped, direction)) {
    EndDialog(IDOK);
    return;
  }
  MessageBox(NotFoundText(TrimQuery(m_strTyped)), std::nullopt, MessageIcon::kExclamation);
}

}  // namespace devicesieve
