#include "places.h"

#include <algorithm>

namespace ht_cli {

namespace {

// Lines longer than this are shown as a piece around the column.
constexpr std::size_t LONGEST_LINE = 120;
constexpr std::size_t BEFORE_COLUMN = 50;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The line and the caret under byte `column` (0-based) of it. Control characters show
// as '?', so that they neither move the caret nor reach the terminal; a tab stays a tab
// in both lines, and the caret line counts a character of several bytes once.
std::string excerpt(std::string_view line, std::size_t column, std::string_view indent) {
  column = std::min(column, line.size());
  std::size_t start = 0, end = line.size();
  if (line.size() > LONGEST_LINE) {
    start = column > BEFORE_COLUMN ? column - BEFORE_COLUMN : 0;
    while (start > 0 && continuation_byte(line[start])) --start;
    end = std::min(line.size(), start + LONGEST_LINE - 10);
    while (end < line.size() && continuation_byte(line[end])) ++end;
  }
  std::string shown(indent), caret(indent);
  if (start > 0) {
    shown += "...";
    caret += "   ";
  }
  for (std::size_t i = start; i < end; ++i) {
    const char c = line[i];
    const auto u = static_cast<unsigned char>(c);
    shown += c == '\t' ? '\t' : u < 0x20 || u == 0x7f ? '?' : c;
    if (i < column && !continuation_byte(c)) caret += c == '\t' ? '\t' : ' ';
  }
  if (end < line.size()) shown += "...";
  return shown + "\n" + caret + "^\n";
}

} // namespace

SourcePlace array_place(const vorlan::SourcePositions *positions, const vxArray *a, std::string_view indent) {
  if (positions == nullptr || a == nullptr) return {};
  const std::optional<std::size_t> offset = positions->offset(a);
  if (!offset) return {};
  const vorlan::SourcePositions::LineColumn at = positions->line_column(*offset);
  SourcePlace place;
  place.where = positions->source() + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
  place.excerpt = excerpt(positions->line_at(*offset), at.column - 1, indent);
  return place;
}

SourcePlace element_place(const vorlan::SourcePositions *positions, const vxArray *format,
                          const std::vector<std::size_t> &path, std::string_view indent) {
  const vxArray *e = format;
  for (std::size_t i : path) {
    if (e == nullptr || vorlan::class_of(e) != vorlan::ClassId::Cell || i >= vorlan::numel(e)) break;
    e = vorlan::cell(e, i);
  }
  return array_place(positions, e, indent);
}

} // namespace ht_cli
