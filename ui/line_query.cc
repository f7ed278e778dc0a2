#include "ui/line_query.h"

#include <string>

#include "text/program_text.h"

namespace devicesieve {

// A name is matched as typed, in UTF-8, so that no character of it has to exist
// in code page 936.
LineQuery MakeLineQuery(std::string_view typedUtf8, const UsbIdDatabase& names) {
  const std::string_view trimmed = TrimQuery(typedUtf8);
  LineQuery query = ClassifyQuery(trimmed);
  if (query.kind != LineQueryKind::kText)
    return query;
  query.text = CodePage936FromUtf8(trimmed);
  const UsbIdDatabase::NamedIds named = names.IdsNamed(trimmed);
  query.names = UsbIdSet(named.vendors, named.products);
  return query;
}

}  // namespace devicesieve
