/*
 * Splits a filter string at its '|' separators into description and pattern pairs, then words each
 * pair as a Qt name filter. ParseFileFilter keeps the bytes as given, and NameFilters converts
 * them to QString. Separators are therefore looked for in the raw bytes, where double-byte
 * characters have to be stepped over.
 */
#include "ui/qt/file_filter.h"

#include "core/code_page.h"
#include "ui/qt/qt_text.h"

namespace devicesieve {
namespace {

// The fields between the '|' separators, stepping over double-byte characters so
// that a trail byte equal to '|' stays inside its field.
std::vector<std::string_view> SplitFields(std::string_view filter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < filter.size()) {
    // A lead byte at the very end has no partner and is stepped over as a single byte.
    if (IsCodePage936LeadByte(static_cast<unsigned char>(filter[at])) && at + 1 < filter.size()) {
      at += 2;
      continue;
    }
    if (filter[at] == '|') {
      fields.push_back(filter.substr(start, at - start));
      start = at + 1;
    }
    ++at;
  }
  // The rest after the last '|' is a field even when empty, so "a|b||" gives "a", "b" and two
  // empty fields, which end the list.
  fields.push_back(filter.substr(start));
  return fields;
}

QString PatternList(const std::string& patterns) {
  QStringList list;
  // Qt separates patterns by spaces, so "*.a; *.b" becomes "*.a *.b".
  for (const QString& pattern : ShownText(patterns).split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = pattern.trimmed();
    if (!trimmed.isEmpty())
      list.push_back(trimmed);
  }
  return list.join(u' ');
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
  const std::vector<std::string_view> fields = SplitFields(filter);
  std::vector<FileFilter> filters;
  for (std::size_t at = 0; at + 1 < fields.size(); at += 2) {
    if (fields[at].empty() || fields[at + 1].empty())
      break;
    filters.push_back({std::string(fields[at]), std::string(fields[at + 1])});
  }
  return filters;
}

QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList nameFilters;
  for (const FileFilter& filter : filters) {
    const QString description = ShownText(filter.description);
    const QString patterns = QStringLiteral("(%1)").arg(PatternList(filter.patterns));
    if (description.endsWith(patterns)) {
      nameFilters.push_back(description);
      continue;
    }
    nameFilters.push_back(description + u' ' + patterns);
  }
  return nameFilters;
}

}  // namespace devicesieve
