/*
 * Keeps a table from array addresses to byte offsets in a kept copy of the source text, and turns
 * offsets into lines and columns. start() stores the text and indexes its line starts, and the
 * lookups by offset search that index. mirror() and forget() walk nested cells and structs through
 * the helpers below, so the arrays they are given must still be alive. The table holds bare
 * addresses and owns no array.
 */
#include "vorlan/positions.h"

#include <algorithm>
#include <utility>

namespace vorlan {

namespace {

// Calls each(child) for every array directly inside a: cells, then fields.
template <typename Each> void children(const vxArray *a, Each each) {
  const ClassId id = class_of(a);
  if (id == ClassId::Cell) {
    for (std::size_t i = 0, n = numel(a); i < n; ++i) each(cell(a, i), i);
  } else if (id == ClassId::Struct) {
    const std::size_t fields = field_count(a);
    // Numbers fields element by element: with 3 fields, field 1 of element 2 is place 2 * 3 + 1 =
    // 7, which child() splits back into 7 / 3 = 2 and 7 % 3 = 1.
    for (std::size_t i = 0, n = numel(a); i < n; ++i)
      for (std::size_t k = 0; k < fields; ++k) each(field_at_index(a, i, k), i * fields + k);
  }
}

// The child of a at the place `children` numbers it.
const vxArray *child(const vxArray *a, std::size_t at) {
  if (class_of(a) == ClassId::Cell) return cell(a, at);
  const std::size_t fields = field_count(a);
  return fields == 0 ? nullptr : field_at_index(a, at / fields, at % fields);
}

// The line that holds the offset: the last line start at or before it.
std::size_t line_index(const std::vector<std::size_t> &starts, std::size_t offset) {
  if (starts.empty()) return 0;
  // For "ab\ncd" the starts are {0, 3}: offset 2, the line break, gives index 0, and offset 3
  // gives index 1. The first start is 0, so the subtraction cannot go below zero.
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

} // namespace

void SourcePositions::start(std::string_view text, std::string_view source) {
  source_ = std::string(source);
  text_ = std::string(text);
  offsets_.clear();
  line_starts_.assign(1, 0);
  for (std::size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
    line_starts_.push_back(at + 1);
}

void SourcePositions::clear() {
  source_.clear();
  text_.clear();
  offsets_.clear();
  line_starts_.clear();
}

// Explicit work lists: values nest up to the readers' limit, and a copy mirrors its
// original whatever the depth.
void SourcePositions::mirror(const vxArray *from, const vxArray *to) {
  std::vector<std::pair<const vxArray *, const vxArray *>> work{{from, to}};
  while (!work.empty()) {
    // Copied out, since pop_back ends the life of the entry.
    const auto [a, b] = work.back();
    work.pop_back();
    if (a == nullptr || b == nullptr) continue;
    if (const auto it = offsets_.find(a); it != offsets_.end()) offsets_[b] = it->second;
    // Places pair up only between arrays of one class and size; otherwise the walk stops here,
    // with the offset of this pair already copied.
    if (class_of(a) != class_of(b) || numel(a) != numel(b)) continue;
    children(a, [&](const vxArray *c, std::size_t at) { work.emplace_back(c, child(b, at)); });
  }
}

void SourcePositions::forget(const vxArray *a) {
  std::vector<const vxArray *> work{a};
  while (!work.empty()) {
    const vxArray *x = work.back();
    work.pop_back();
    if (x == nullptr) continue;
    offsets_.erase(x);
    children(x, [&](const vxArray *c, std::size_t) { work.push_back(c); });
  }
}

std::optional<std::size_t> SourcePositions::offset(const vxArray *a) const {
  const auto it = offsets_.find(a);
  if (it == offsets_.end()) return std::nullopt;
  return it->second;
}

SourcePositions::LineColumn SourcePositions::line_column(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = line_index(line_starts_, offset);
  const std::size_t start = line_starts_.empty() ? 0 : line_starts_[line];
  return {line + 1, offset - start + 1};
}

// The view points into the kept text, so it lasts only until the next start() or clear().
std::string_view SourcePositions::line_at(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = line_index(line_starts_, offset);
  const std::size_t start = line_starts_.empty() ? 0 : line_starts_[line];
  // The next line's start less one leaves out the '\n'; the last line runs to the end of the text.
  const std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
  std::string_view text = std::string_view(text_).substr(start, end - start);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

} // namespace vorlan
