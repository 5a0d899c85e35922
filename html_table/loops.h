// "ForEach", "ForN" and If: constructs that repeat or choose their cells and write them.
#ifndef HT_HTML_TABLE_LOOPS_H
#define HT_HTML_TABLE_LOOPS_H

#include <cstddef>

#include "host/vx.h"

/// {'ForEach', '#target', cells...}: writes the cells once per element of the structure
/// array the target names. Does not return on an error.
void evaluate_foreach(const vxArray *construct, std::size_t numCells);

/// {'ForN', count, cells...}: writes the cells count times.
void evaluate_forn(const vxArray *construct, std::size_t numCells);

/// {'If', condition, cells... [, 'Else', cells...]}: writes the cells of one branch.
void evaluate_if(const vxArray *construct, std::size_t numCells);

#endif
