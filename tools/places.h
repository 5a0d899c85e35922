// The place of a template's element, or of an options file's value, in the file it was
// read from: "t.vl:3:5", and the line with a caret under the element's first character.
#ifndef HT_TOOLS_PLACES_H
#define HT_TOOLS_PLACES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/positions.h"

namespace ht_cli {

struct SourcePlace {
  std::string where;   // "t.vl:3:5"; empty when the place is not known
  std::string excerpt; // the line, then the caret, each line begun with the indent and ended
};

/// The place of the array `a` of a value read with `positions` (null: none known).
SourcePlace array_place(const vorlan::SourcePositions *positions, const vxArray *a, std::string_view indent);

/// The element at `path` (0-based, outermost first, as findings keep it) of the template
/// `format`; a path that goes beyond the template names the deepest element it reaches.
SourcePlace element_place(const vorlan::SourcePositions *positions, const vxArray *format,
                          const std::vector<std::size_t> &path, std::string_view indent);

} // namespace ht_cli

#endif
