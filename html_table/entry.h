// The entry point's run state.
#ifndef HT_HTML_TABLE_ENTRY_H
#define HT_HTML_TABLE_ENTRY_H

/// Sets the per-call run state: loop and context tops, row counters, the element path,
/// useRowGroups, redRows and the data-level names (emptied without release).
void reset_run_state();

#endif
