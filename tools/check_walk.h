// The parts of the template checker that its passes share: how a finding shows texts,
// and the passes themselves (tools/check.cpp runs them for check_template).
#ifndef HT_TOOLS_CHECK_WALK_H
#define HT_TOOLS_CHECK_WALK_H

#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vorlan/array.h"

namespace ht_cli::check_walk {

/// A text as a finding shows it: control characters as \xNN, long texts cut.
std::string shown(std::string_view text);
/// The text shown between single quotes.
std::string quoted(std::string_view text);

/// The names nearest to `name`, closest first: of the first 2,000 names, those whose
/// first 64 characters are within a third of its length (at least 2 edits) of its first
/// 64, at most three, in their order at the same distance. Used for fields a tag names
/// and the data lacks.
std::vector<std::string> nearest_names(std::string_view name, const std::vector<std::string> &names);

/// The rows that in_startred or in_endred are meant to colour: a finding for each call
/// made after a cell of the row has been written. Needs no data.
void check_row_colours(const vxArray *format, std::vector<Finding> &out);

/// The template walked with the data's shape, as the plug-in would evaluate it: what is
/// certain to fail for that data, or certain to be silently wrong. Appends its findings
/// unsorted.
void check_with_data(const vxArray *format, const vxArray *data, std::vector<Finding> &out);

} // namespace ht_cli::check_walk

#endif
