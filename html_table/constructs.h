// Cell-array elements: constructs selected by their keyword.
#ifndef HT_HTML_TABLE_CONSTRUCTS_H
#define HT_HTML_TABLE_CONSTRUCTS_H

#include <cstddef>
#include <cstdint>

#include "host/vx.h"
#include "html_fcns/template_rules.h" // MAX_CELL_ARGS
#include "html_table/element.h"       // PreparedText
#include "html_table/values.h"

/// Evaluates a construct of the template (which keeps it). Returns a new value the
/// caller releases, or none. Does not return when the construct is in error.
DataValue *evaluate_construct(const vxArray *construct);

/// Marks cell i of the construct being evaluated in the element path and evaluates it.
/// Returns a new value the caller releases, or none.
DataValue *evaluate_cell(const vxArray *construct, std::size_t i);

/// Evaluates cell i and writes its value as one cell (span 1, the column's alignment),
/// then releases it.
void write_cell(const vxArray *construct, std::size_t i);

/// Arguments of a report function call that a prepared cell reads once.
constexpr std::size_t PREPARED_ARGS = MAX_REPORT_ARGS_READ;

/// A cell of a loop's body looked at once, before the loop's first iteration: the
/// template does not change during a call, so what its cells are and which report
/// function a call names holds for every iteration.
struct PreparedIf;

struct PreparedCell {
  enum Kind : std::uint8_t {
    OTHER,       // evaluated as any element, by write_cell
    TEXT,        // a text element of prepare_text
    REPORT_CALL, // {'&name', args...} naming a report function, at most PREPARED_ARGS args
    IF,          // an If construct, in ifConstruct
  };
  Kind kind;
  std::uint8_t textArgs;  // REPORT_CALL: bit j - 1 set when argument j is in args
  std::uint32_t numCells; // REPORT_CALL: the construct's cells, its keyword included
  const vxArray *element;
  PreparedText text;      // TEXT: the element; REPORT_CALL: the keyword
  PreparedText args[PREPARED_ARGS];
  const PreparedIf *ifConstruct; // IF
};

/// The first character of a construct's keyword (its first cell, a text), on which
/// evaluate_construct dispatches; '\0' when that cell is not a text. The construct has
/// at least one cell.
char keyword_initial(const vxArray *construct);

/// Looks at a cell of a loop's body; sets its kind (OTHER when nothing is gained).
void prepare_cell(const vxArray *element, PreparedCell *cell);

/// write_cell for a prepared cell of kind TEXT, REPORT_CALL or IF, cell i of its
/// construct: the same steps, without reading the template again.
void write_prepared_cell(const PreparedCell &cell, std::size_t i);

#endif
