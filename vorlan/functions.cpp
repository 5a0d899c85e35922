// Host functions called by name, host errors and the error trap.
#include "vorlan/functions.h"

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <map>
#include <utility>

#include "host/vlx.h"
#include "vorlan/builtins.h"
#include "vorlan/data_texts.h"
#include "vorlan/internal.h"
#include "vorlan/trace_hooks.h"

namespace vorlan {

namespace {

struct Registry {
  std::map<std::string, HostFunction, std::less<>> functions;
  bool builtins_registered = false;
  std::string last_error;
  std::vector<ConstructErrorRecord> construct_errors;
};

Registry &registry_state() {
  static Registry r;
  return r;
}

// The registry with the built-in functions in place.
Registry &registry() {
  Registry &r = registry_state();
  if (!r.builtins_registered) {
    r.builtins_registered = true; // before: the built-ins register through here
    register_builtin_functions();
  }
  return r;
}

// Host functions are running while one of these lives: errors raised meanwhile are
// exceptions, not the end of the plug-in call.
class HostFunctionScope {
public:
  HostFunctionScope() { ++detail::call_state().host_function_depth; }
  ~HostFunctionScope() { --detail::call_state().host_function_depth; }
  HostFunctionScope(const HostFunctionScope &) = delete;
  HostFunctionScope &operator=(const HostFunctionScope &) = delete;
};

std::vector<ArrayPtr> invoke(std::string_view name, int nout,
                             std::span<const vxArray *const> inputs) {
  if (nout < 0) throw HostError("Invalid number of output arguments.");
  Registry &r = registry();
  auto it = r.functions.find(name);
  if (it == r.functions.end())
    throw HostError("Undefined function or variable '" + std::string(name) + "'.");
  HostFunction fn = it->second; // a function may replace itself while it runs
  std::vector<ArrayPtr> outputs(static_cast<std::size_t>(nout > 0 ? nout : 1));
  {
    HostFunctionScope scope;
    fn(nout, std::span<ArrayPtr>(outputs), inputs);
  }
  for (int k = 0; k < nout; ++k)
    if (!outputs[static_cast<std::size_t>(k)])
      throw HostError("Too many output arguments for '" + std::string(name) + "'.");
  outputs.resize(static_cast<std::size_t>(nout));
  return outputs;
}

// While the data's texts reach the plug-in escaped (EscapedData), a host function called
// by the plug-in is given each text decoded, as the data holds it, in place of the
// plug-in's copy; a text it returns without saying which of its pieces came from the
// data (shown_text) is taken as all data when any input was, and escaped whole.
class HeldTexts {
public:
  explicit HeldTexts(std::vector<const vxArray *> &args) {
    if (!EscapedData::active()) return;
    for (const vxArray *&a : args) {
      if (a == nullptr || class_of(a) != ClassId::Char) continue;
      const std::string_view shown(static_cast<const char *>(data(a)), numel(a));
      if (!may_hold_escapes(shown)) continue; // most texts: not copied
      MarkedText held = decode_shown(shown);
      if (held.data.empty()) continue;
      held_.push_back(make_string(held.text));
      a = held_.back().get();
      detail::lent_texts().push_back({a, std::move(held)});
    }
  }
  ~HeldTexts() {
    detail::lent_texts().clear();
    detail::shown_outputs().clear();
  }
  HeldTexts(const HeldTexts &) = delete;
  HeldTexts &operator=(const HeldTexts &) = delete;

  void show(std::vector<ArrayPtr> &results) const {
    if (held_.empty()) return;
    const std::vector<const vxArray *> &shown = detail::shown_outputs();
    for (ArrayPtr &r : results) {
      if (!r || class_of(r.get()) != ClassId::Char ||
          std::find(shown.begin(), shown.end(), r.get()) != shown.end())
        continue;
      MarkedText all;
      all.append(text(r.get()), true);
      r = shown_text(all);
    }
  }

private:
  std::vector<ArrayPtr> held_;
};

// Runs a host function for the plug-in. Returns 0 on success; otherwise 1, with the
// error text kept as the last error. Nothing of this frame is live when it returns, so
// the caller may end the plug-in call right after.
int call_for_plugin(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                    const char *name) noexcept {
  try {
    if (name == nullptr) throw HostError("vlxCallVORLAN: no function name given.");
    if (nin < 0 || (nin > 0 && inputs == nullptr))
      throw HostError("vlxCallVORLAN: invalid input arguments.");
    if (nout > 0 && outputs == nullptr)
      throw HostError("vlxCallVORLAN: no room for the output arguments.");
    std::vector<const vxArray *> args(inputs, inputs + nin);
    HeldTexts held(args);
    std::vector<ArrayPtr> results = invoke(name, nout, args);
    held.show(results);
    for (int k = 0; k < nout; ++k) {
      vxArray *a = results[static_cast<std::size_t>(k)].release();
      detail::adopt_by_plugin(a);
      outputs[k] = a;
    }
    return 0;
  } catch (const std::exception &e) {
    try {
      set_last_error(e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      set_last_error("Unknown error in host function.");
    } catch (...) {
    }
  }
  return 1;
}

} // namespace

void register_function(std::string name, HostFunction fn) {
  registry().functions[std::move(name)] = std::move(fn);
}

bool unregister_function(std::string_view name) {
  Registry &r = registry();
  auto it = r.functions.find(name);
  if (it == r.functions.end()) return false;
  r.functions.erase(it);
  return true;
}

bool has_function(std::string_view name) { return registry().functions.contains(name); }

std::vector<ArrayPtr> call_function(std::string_view name, int nout,
                                    std::span<const vxArray *const> inputs) {
  try {
    return invoke(name, nout, inputs);
  } catch (const std::exception &e) {
    set_last_error(e.what());
    throw HostError(e.what());
  }
}

const std::string &last_error() { return registry_state().last_error; }
void set_last_error(std::string text) { registry_state().last_error = std::move(text); }

const std::vector<ConstructErrorRecord> &construct_errors() {
  return registry_state().construct_errors;
}
void record_construct_error(ConstructErrorRecord record) {
  registry_state().construct_errors.push_back(std::move(record));
}
void clear_construct_errors() { registry_state().construct_errors.clear(); }

namespace detail {

constinit CallState gCallState;

std::string &call_error_text() {
  static std::string text;
  return text;
}

namespace {

// Ends the running plug-in call with the error text already stored in the call state.
[[noreturn]] void end_plugin_call() { std::longjmp(*call_state().error_target, 1); }

bool plugin_code_running() {
  const CallState &s = call_state();
  return s.active && s.host_function_depth == 0 && s.error_target != nullptr;
}

} // namespace

void raise_host_error(const char *text) {
  if (!plugin_code_running()) throw HostError(text);
  call_error_text() = text;
  set_last_error(text);
  end_plugin_call();
}

} // namespace detail

} // namespace vorlan

extern "C" {

void vlxSetTrapFlag(int flag) { vorlan::detail::call_state().trap = flag != 0; }

int vlxCallVORLAN(int nout, vxArray *outputs[], int nin, vxArray *inputs[], const char *name) {
  int status = vorlan::call_for_plugin(nout, outputs, nin, inputs, name);
  if (vorlan::detail::gRecording != nullptr) [[unlikely]]
    vorlan::detail::record_host_call(name, nin, inputs, status,
                                     status == 0 && nout > 0 && outputs != nullptr ? outputs[0] : nullptr,
                                     vorlan::last_error());
  if (status != 0 && !vorlan::detail::call_state().trap) {
    if (!vorlan::detail::plugin_code_running()) throw vorlan::HostError(vorlan::last_error());
    vorlan::detail::call_error_text() = vorlan::last_error();
    vorlan::detail::end_plugin_call();
  }
  if (status != 0 && outputs != nullptr && vorlan::detail::gHostVariant.stale_outputs_on_failure) [[unlikely]]
    for (int k = 0; k < nout; ++k) outputs[k] = vorlan::detail::stale_output();
  return status;
}

void vlxErrMsgTxt(const char *text) {
  if (!vorlan::detail::plugin_code_running()) throw vorlan::HostError(text ? text : "");
  // Plug-in code is running and has no destructor live here: leave by longjmp, which
  // works however the plug-in itself unwinds.
  vorlan::detail::call_error_text() = text ? text : "";
  vorlan::set_last_error(vorlan::detail::call_error_text());
  vorlan::detail::end_plugin_call();
}

} // extern "C"
