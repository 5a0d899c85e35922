// "ForEach", "ForN" and If: constructs that repeat or choose their cells and write them.
#ifndef HT_HTML_TABLE_LOOPS_H
#define HT_HTML_TABLE_LOOPS_H

#include <cstddef>
#include <cstdint>

#include "host/vx.h"
#include "html_table/constructs.h"
#include "html_table/expression.h"

/// {'ForEach', '#target', cells...}: writes the cells once per element of the structure
/// array the target names. Does not return on an error.
void evaluate_foreach(const vxArray *construct, std::size_t numCells);

/// The prepared cells of the body of the "ForEach" loop just entered, of count elements:
/// prepare_cell of each, when the body runs more than once, one of its cells gains by it
/// and there is room beside the prepared cells of the loops that enclose it; else none,
/// and every cell is left to write_cell. They serve until the loop ends.
const PreparedCell *prepare_body(const vxArray *construct, std::size_t numCells, std::size_t count);

/// Clears what the loops of a call prepared, so that none of it (the template's cells,
/// the data's arrays it points at) outlives the call. The entry point calls it when the
/// call ends, however it ended.
void release_prepared_bodies();

/// write_cell of cell i (from 2) of a loop's construct, with its prepared cells or none.
/// In line, so that no frame of its own comes between the loop and the cell's.
[[gnu::always_inline]] inline void write_body_cell(const PreparedCell *cells, const vxArray *construct,
                                                   std::size_t i) {
  if (cells != nullptr && cells[i - 2].kind != PreparedCell::OTHER) write_prepared_cell(cells[i - 2], i);
  else write_cell(construct, i);
}

/// {'ForN', count, cells...}: writes the cells count times.
void evaluate_forn(const vxArray *construct, std::size_t numCells);

/// {'If', condition, cells... [, 'Else', cells...]}: writes the cells of one branch.
void evaluate_if(const vxArray *construct, std::size_t numCells);

/// Cells of an If's branches that a prepared If holds, the first ones.
constexpr std::size_t PREPARED_BRANCH_CELLS = 8;

/// An If construct of a loop's body read once, before the loop's first iteration: its
/// condition, where its "Else" divides the branches, and its cells that are texts.
struct PreparedIf {
  enum Condition : std::uint8_t {
    ELEMENT,    // evaluated as any element
    TEXT,       // a text of prepare_text, in text
    EXPRESSION, // a postfix expression, in expression
  };
  Condition condition;
  std::uint32_t numCells; // its cells, the keyword included
  std::uint32_t marker;   // the last cell that is "Else", 0 for none
  std::uint8_t textCells; // bit i - 2 set when cell i is in cells
  PreparedText text;
  PreparedExpression expression;
  PreparedText cells[PREPARED_BRANCH_CELLS]; // cell i at i - 2
};

/// Reads an element that evaluate_construct would run as an If with a condition; false
/// for any other element, which is left to evaluate_element.
bool prepare_if(const vxArray *element, PreparedIf *prepared);

/// evaluate_element of a prepared If construct, which writes the cells of one branch.
void write_prepared_if(const vxArray *construct, const PreparedIf &prepared);

#endif
