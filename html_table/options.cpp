// Table options: reading the options structure into gTableOptions.
#include "html_table/options.h"

#include <cmath>

#include "html_table/values.h"
#include "utils/errors.h"

// Fills one global record with the options of a call, as integers, switch bytes and text buffers.
// Keys are looked up by name, and an absent key leaves its field as it stood, so
// clear_table_options has to run before read_options if row, column and text settings of the
// previous call are not to show through. Numbers pass through whole_number, texts through
// copy_string_option. The buffers last until release_options, which must run before the next
// clear, since clearing overwrites them.
TableOptions gTableOptions = [] {
  TableOptions options{};
  options.twoColorBarGraphs = 1;
  return options;
}();

namespace {

// The first element of a numeric option, as a whole number.
std::int32_t number_option(const vxArray *field) { return whole_number(vxGetScalar(field)); }

std::uint8_t switch_option(const vxArray *field) {
  // Only the low byte counts: 256 reads as 0, and -1 as 255.
  return static_cast<std::uint8_t>(number_option(field) & 0xff);
}

// The entries of "rows" or "cols" must fit the slots.
void check_entry_count(const vxArray *entries, const char *message) {
  HT_ASSERT(vxGetNumberOfElements(entries) < MAX_FORMAT_ENTRIES, "fieldLength<100", message);
}

} // namespace

std::int32_t whole_number(double x) {
  // Reals at or beyond 2^63 in magnitude do not fit 64 bits.
  constexpr double limit = 9223372036854775808.0;
  // The tests are not symmetric because -2^63 fits 64 bits and 2^63 does not. They must come
  // before the cast, which is undefined for a real out of range.
  if (std::isnan(x) || x >= limit || x < -limit) return 0;
  auto whole = static_cast<std::int64_t>(x);
  // Going through unsigned drops the high half: 4294967301 (2^32 + 5) gives 5, and 3000000000
  // gives -1294967296.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

void clear_table_options() {
  TableOptions &o = gTableOptions;
  // Overwrites the buffer without releasing it, so one still holding storage here would leak.
  o.tableAttributes = StringBuffer{};
  o.textSize = 0;
  for (int i = 0; i < MAX_FORMAT_ENTRIES; ++i) {
    o.rowSize[i] = 0;
    o.rowAlign[i] = StringBuffer{};
    o.colWidth[i] = 0;
    o.colSize[i] = 0;
    o.colAlign[i] = StringBuffer{};
  }
  o.rowCount = 0;
  o.colCount = 0;
}

void copy_string_option(const vxArray *array, StringBuffer *target) {
  HT_ASSERT(vxIsChar(array), "vxIsChar(input)", nullptr);
  HostText text(array);
  strbuf_assign(target, text.get());
}

void read_options(const vxArray *options) {
  HT_ASSERT(vxIsStruct(options), "vxIsStruct(input)", nullptr);
  TableOptions &o = gTableOptions;
  if (const vxArray *f = vxGetField(options, 0, "table")) copy_string_option(f, &o.tableAttributes);
  if (const vxArray *f = vxGetField(options, 0, "textSize")) o.textSize = number_option(f);
  if (const vxArray *f = vxGetField(options, 0, "twoColorBarGraphs"))
    o.twoColorBarGraphs = switch_option(f);
  if (const vxArray *f = vxGetField(options, 0, "barGraphBorder")) o.barGraphBorder = switch_option(f);
  if (const vxArray *f = vxGetField(options, 0, "useRowGroups")) o.useRowGroups = switch_option(f);

  if (const vxArray *rows = vxGetField(options, 0, "rows")) {
    o.rowCount = static_cast<std::int32_t>(vxGetNumberOfElements(rows));
    check_entry_count(rows, "Too many row format entries");
    for (std::int32_t i = 0; i < o.rowCount; ++i) {
      // An entry without this field keeps the empty buffer that clear_table_options gave its slot.
      if (const vxArray *f = vxGetField(rows, i, "align")) copy_string_option(f, &o.rowAlign[i]);
      if (const vxArray *f = vxGetField(rows, i, "size")) o.rowSize[i] = number_option(f);
    }
  }
  if (const vxArray *cols = vxGetField(options, 0, "cols")) {
    o.colCount = static_cast<std::int32_t>(vxGetNumberOfElements(cols));
    check_entry_count(cols, "Too many col format entries");
    for (std::int32_t i = 0; i < o.colCount; ++i) {
      if (const vxArray *f = vxGetField(cols, i, "align")) copy_string_option(f, &o.colAlign[i]);
      if (const vxArray *f = vxGetField(cols, i, "size")) o.colSize[i] = number_option(f);
      if (const vxArray *f = vxGetField(cols, i, "width")) o.colWidth[i] = number_option(f);
    }
  }
  if (const vxArray *f = vxGetField(options, 0, "imageDir")) copy_string_option(f, &o.imageDir);
}

void release_options() {
  TableOptions &o = gTableOptions;
  strbuf_release(&o.imageDir);
  strbuf_release(&o.tableAttributes);
  for (StringBuffer &align : o.rowAlign) strbuf_release(&align);
  for (StringBuffer &align : o.colAlign) strbuf_release(&align);
}
