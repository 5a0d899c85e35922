// The entry point's run state.
#ifndef HT_HTML_TABLE_ENTRY_H
#define HT_HTML_TABLE_ENTRY_H

#include "host/vx.h"

/// Sets the per-call run state: loop and context tops, row counters, the element path,
/// useRowGroups, redRows, the data-level names (emptied without release) and the count
/// of loop steps.
void reset_run_state();

/// Starts a run as the entry point does, up to the table's opening tag: the output with
/// its first room, the run state reset, data at the root of the data context (named
/// "data"), the table options cleared and read from options (none: nullptr), and the
/// row numbered -1 finished; no value recycling (the entry point turns it on after
/// this). Does not return on bad options.
void begin_run(const vxArray *data, const vxArray *options);

/// Releases what a run kept: the recycled values, the loops' prepared bodies, the option
/// texts and the names of the data levels (the output is the caller's).
void end_run();

#endif
