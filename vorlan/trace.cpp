// The recorder of a plug-in call: see trace.h.
#include "vorlan/trace.h"

#include "vorlan/errors.h"
#include "vorlan/trace_hooks.h"

namespace vorlan {

namespace detail {

constinit CallTrace *gRecording = nullptr;

void record_handed_out(const vxArray *parent, std::size_t index, const char *field,
                       const vxArray *child) noexcept {
  CallTrace &t = *gRecording;
  try {
    if (child == nullptr) {
      if (field != nullptr) t.last_miss = FieldMiss{parent, index, field};
      return;
    }
    t.origins.try_emplace(child, ArrayOrigin{parent, index, field != nullptr ? field : ""});
    // Kept as a window that slides by half its size at a time.
    if (t.handed_out.size() == CallTrace::kKeptArrays)
      t.handed_out.erase(t.handed_out.begin(), t.handed_out.begin() + CallTrace::kKeptArrays / 2);
    t.handed_out.push_back(child);
  } catch (...) {
    // Out of memory while recording: the record is only an aid, the call goes on.
  }
}

void record_host_call(const char *name, int nin, vxArray *const inputs[], int status,
                      const vxArray *first_output, const std::string &error) noexcept {
  CallTrace &t = *gRecording;
  try {
    HostCallRecord call;
    call.name = name != nullptr ? name : "";
    for (int k = 0; k < nin && inputs != nullptr; ++k) {
      const vxArray *a = inputs[k];
      ArgumentShape shape;
      if (a != nullptr) {
        shape.class_id = class_of(a);
        shape.dims = vorlan::dims(a);
        if (t.origins.contains(a)) shape.handed_out = a;
      }
      call.arguments.push_back(std::move(shape));
    }
    call.status = status;
    call.has_output = first_output != nullptr;
    if (status != 0) call.error = error;
    if (t.host_calls.size() == CallTrace::kKeptCalls) t.host_calls.erase(t.host_calls.begin());
    t.host_calls.push_back(std::move(call));
  } catch (...) {
  }
}

} // namespace detail

std::vector<std::pair<const vxArray *, const ArrayOrigin *>> CallTrace::chain(const vxArray *a) const {
  std::vector<std::pair<const vxArray *, const ArrayOrigin *>> links;
  // An array has one parent, so the walk ends at a root; the bound guards against a
  // record that would loop all the same.
  for (std::size_t guard = 0; a != nullptr && guard <= origins.size(); ++guard) {
    auto it = origins.find(a);
    if (it == origins.end()) {
      links.emplace_back(a, nullptr);
      break;
    }
    links.emplace_back(a, &it->second);
    a = it->second.parent;
  }
  return links;
}

CallRecorder::CallRecorder() {
  if (detail::gRecording != nullptr) throw HostError("A plug-in call is already being recorded.");
  detail::gRecording = &trace_;
}

CallRecorder::~CallRecorder() { detail::gRecording = nullptr; }

} // namespace vorlan
