// What the host records about a plug-in call while a CallRecorder lives: where each array
// it handed the plug-in came from, the fields the plug-in asked for and did not get, and
// the host functions it called with what. The html-table command runs a failed call a
// second time under a recorder to say where in the template and the data it failed, so
// that a call without one pays only a test of a null pointer per array handed out.
#ifndef VORLAN_TRACE_H
#define VORLAN_TRACE_H

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorlan/array.h"

namespace vorlan {

/// Where an array handed out by vxGetCell or vxGetField came from.
struct ArrayOrigin {
  const vxArray *parent = nullptr;
  std::size_t index = 0; // the cell's linear index, or the structure element's
  std::string field;     // the field's name; empty for a cell
};

/// A vxGetField that found no array.
struct FieldMiss {
  const vxArray *parent = nullptr;
  std::size_t index = 0;
  std::string name;
};

/// One argument of a host function call, as it was when the call was made.
struct ArgumentShape {
  ClassId class_id = ClassId::Double;
  Dims dims;
  /// The array itself when the host had handed it to the plug-in (an array of the
  /// inputs, lent as the argument); null for an array the plug-in made for the call.
  const vxArray *handed_out = nullptr;
};

/// One vlxCallVORLAN of the plug-in.
struct HostCallRecord {
  std::string name;
  std::vector<ArgumentShape> arguments;
  int status = 0;
  bool has_output = false; // the first output slot was filled
  std::string error;       // the host's error text when status is not 0
};

struct CallTrace {
  std::unordered_map<const vxArray *, ArrayOrigin> origins;
  /// The arrays handed out last by vxGetCell or vxGetField, oldest first (at most
  /// kKeptArrays): the template's cells and the data's arrays come in turn.
  std::vector<const vxArray *> handed_out;
  std::optional<FieldMiss> last_miss;
  /// The most recent host function calls, oldest first (at most kKeptCalls).
  std::vector<HostCallRecord> host_calls;

  static constexpr std::size_t kKeptCalls = 64;
  static constexpr std::size_t kKeptArrays = 256;

  /// The origins from `a` up to the array that has none (a root), innermost first.
  std::vector<std::pair<const vxArray *, const ArrayOrigin *>> chain(const vxArray *a) const;
};

/// Records what the plug-in calls of the host do while it lives. One at a time: a
/// second recorder while one lives throws HostError.
class CallRecorder {
public:
  CallRecorder();
  ~CallRecorder();
  CallRecorder(const CallRecorder &) = delete;
  CallRecorder &operator=(const CallRecorder &) = delete;

  const CallTrace &trace() const { return trace_; }

private:
  CallTrace trace_;
};

} // namespace vorlan

#endif
