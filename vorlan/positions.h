// Where in its text each array of a value read from a file began: a table kept beside
// the value, the arrays themselves as they are. The readers fill it only when given
// one, so reading costs nothing more otherwise. The command uses it to name an
// element of a template or an options file as FILE:LINE:COL, with the line shown.
#ifndef VORLAN_POSITIONS_H
#define VORLAN_POSITIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorlan/array.h"

namespace vorlan {

class SourcePositions {
public:
  struct LineColumn {
    std::size_t line = 1;   // 1-based
    std::size_t column = 1; // 1-based, in bytes, as the readers' errors count them
  };

  /// Starts a table for `text`, read under the name `source`: the text is kept, for the
  /// lines that a place shows.
  void start(std::string_view text, std::string_view source);
  /// Forgets everything (after a reader failed, say).
  void clear();

  /// That `a` begins at byte `offset` of the text.
  void note(const vxArray *a, std::size_t offset) { offsets_[a] = offset; }
  /// That `to` (a copy of `from`, of the same shape) begins where `from` does, and so do
  /// the arrays inside it.
  void mirror(const vxArray *from, const vxArray *to);
  /// Forgets `a` and the arrays inside it, before they go away.
  void forget(const vxArray *a);

  /// Where `a` begins, when it was noted.
  std::optional<std::size_t> offset(const vxArray *a) const;
  LineColumn line_column(std::size_t offset) const;
  /// The line that holds the offset, without its line break.
  std::string_view line_at(std::size_t offset) const;

  const std::string &source() const { return source_; }
  std::size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }

private:
  std::string source_;
  std::string text_;
  std::unordered_map<const vxArray *, std::size_t> offsets_;
  std::vector<std::size_t> line_starts_; // the offset of each line: a place is found in log time
};

} // namespace vorlan

#endif
