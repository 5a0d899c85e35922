// Inside the host: where the array interface and vlxCallVORLAN tell the recorder of a
// call what they did. Not part of the embedding API.
#ifndef VORLAN_TRACE_HOOKS_H
#define VORLAN_TRACE_HOOKS_H

#include <cstddef>
#include <string>

#include "vorlan/trace.h"

namespace vorlan::detail {

/// The recorder's trace while a CallRecorder lives; null otherwise.
extern constinit CallTrace *gRecording;

/// vxGetCell (field null) or vxGetField handed out child (null: none was found).
[[gnu::visibility("hidden")]] void record_handed_out(const vxArray *parent, std::size_t index,
                                                     const char *field, const vxArray *child) noexcept;
/// A host function call of the plug-in and its outcome.
[[gnu::visibility("hidden")]] void record_host_call(const char *name, int nin, vxArray *const inputs[],
                                                    int status, const vxArray *first_output,
                                                    const std::string &error) noexcept;

} // namespace vorlan::detail

#endif
