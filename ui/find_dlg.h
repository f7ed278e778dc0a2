// The find box 查找: one field that holds the last search, 查找下一个 (the default
// button), 查找上一个 and 取消. Each search button hands the typed text to the
// window that opened the box; the box closes when a line was found and tells the
// user when none was, staying open. What matches a text is line_query.h's rule.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/line_search.h"
#include "ui/framework/dialog.h"

namespace devicesieve {

// "找不到“TEXT”" in code page 936, for a search as typed (UTF-8).
std::string NotFoundText(std::string_view typed);

class CFindDlg : public Dialog {
 public:
  // Selects the next or previous line that the typed text (UTF-8) matches and
  // returns true, or returns false when no line does.
  using Search = std::function<bool(std::string_view typed, SearchDirection direction)>;

  CFindDlg(std::string lastSearch, Search search, Dialog* parent = nullptr);

  // The text in the field at the last search, UTF-8.
  const std::string& Typed() const { return m_strTyped; }

 protected:
  bool OnInitDialog() override;
  // Enter and 查找下一个.
  void OnOK() override;
  bool RouteCommand(int id) override;

 private:
  void OnFindPrevious();
  void FindAndClose(SearchDirection direction);

  std::string m_strTyped;
  Search m_search;
};

}  // namespace devicesieve
