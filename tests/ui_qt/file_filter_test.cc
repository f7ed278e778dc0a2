/*
 * Follows a file dialog filter from its native form to Qt's. A bar-separated string is first split
 * into pairs of description and pattern, and each pair is then written as a Qt name filter, with
 * the patterns in parentheses and spaces between them.
 */
#include "ui/qt/file_filter.h"

#include <gtest/gtest.h>

#include "text/program_text.h"

namespace devicesieve {
namespace {

using Filters = std::vector<FileFilter>;

// An empty description ends the list, so pairs after a double bar are ignored. A description
// without a pattern is dropped: "A|*.a|B||" gives A alone.
TEST(ParseFileFilter, TakesPairsUpToTheEnd) {
  const struct {
    const char* name;
    std::string filter;
    Filters filters;
  } kCases[] = {
      {"the program's filter", "DSV Files (*.dsv)|*.dsv||", {{"DSV Files (*.dsv)", "*.dsv"}}},
      {"two pairs", "A|*.a;*.b|All|*.*||", {{"A", "*.a;*.b"}, {"All", "*.*"}}},
      {"no closing bar", "A|*.a", {{"A", "*.a"}}},
      {"nothing after the end", "A|*.a||B|*.b||", {{"A", "*.a"}}},
      {"description without pattern", "A|*.a|B||", {{"A", "*.a"}}},
      {"empty", "", {}},
      {"only the end", "||", {}},
      // The second byte of 眧 in code page 936 is '|'.
      {"double-byte character ending in a bar",
       ProgramText(u8"眧文件|*.dsv||"),
       {{ProgramText(u8"眧文件"), "*.dsv"}}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseFileFilter(c.filter), c.filters) << c.name;
  }
}

// The patterns are added unless the description already lists the same ones: "DSV Files (*.dsv)"
// stays as it is, while "Text (*.txt)" for *.dsv becomes "Text (*.txt) (*.dsv)".
TEST(NameFilters, PutThePatternsInParentheses) {
  const struct {
    const char* name;
    Filters filters;
    QStringList nameFilters;
  } kCases[] = {
      {"description that lists its pattern",
       {{"DSV Files (*.dsv)", "*.dsv"}},
       {QStringLiteral("DSV Files (*.dsv)")}},
      {"description without patterns", {{"All", "*.*"}}, {QStringLiteral("All (*.*)")}},
      {"several patterns", {{"A", "*.a; *.b"}}, {QStringLiteral("A (*.a *.b)")}},
      {"description listing other patterns",
       {{"Text (*.txt)", "*.dsv"}},
       {QStringLiteral("Text (*.txt) (*.dsv)")}},
      {"Chinese description",
       {{ProgramText(u8"设备列表"), "*.dsv"}},
       {QStringLiteral("设备列表 (*.dsv)")}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NameFilters(c.filters), c.nameFilters) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
