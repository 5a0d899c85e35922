// Loading plug-ins and running their calls: the error target for host errors, the
// refusal of nested calls, and reclaiming what a call left behind.
#include "vorlan/loader.h"

#include <dlfcn.h>

#include <csetjmp>
#include <new>
#include <utility>

#include "vorlan/internal.h"

namespace vorlan {

namespace {

std::uint64_t gLastGeneration = 0;

// Calls the entry point with the host-error target set. A host error raised while the
// plug-in runs resumes here by longjmp; this frame holds nothing that needs destroying.
bool run_entry(void (*entry)(int, vxArray *[], int, const vxArray *[]), int nout,
               vxArray *outputs[], int nin, const vxArray *inputs[]) {
  std::jmp_buf target;
  detail::call_state().error_target = &target;
  if (setjmp(target) != 0) return false;
  entry(nout, outputs, nin, inputs);
  return true;
}

// The new-handler of the program around a call, which the call's own one passes on to.
std::new_handler gOuterNewHandler = nullptr;

// operator new found no memory during a call, the plug-in's or the host's (an array's
// record, a host function's work): noted, then as without this handler.
void on_new_failure() {
  detail::note_out_of_memory();
  if (gOuterNewHandler != nullptr) return gOuterNewHandler(); // it may free some and retry
  throw std::bad_alloc();
}

// Marks a plug-in call as running for as long as it lives.
class CallScope {
public:
  CallScope() {
    detail::CallState &s = detail::call_state();
    s.active = true;
    s.generation = ++gLastGeneration;
    detail::call_error_text().clear();
    s.trap = false;
    s.host_function_depth = 0;
    s.bad_destroys = 0;
    s.prints = 0;
    s.out_of_memory = false;
    gOuterNewHandler = std::set_new_handler(on_new_failure);
  }
  ~CallScope() {
    std::set_new_handler(gOuterNewHandler);
    gOuterNewHandler = nullptr;
    detail::CallState &s = detail::call_state();
    s.active = false;
    s.error_target = nullptr;
    s.trap = false;
    s.generation = 0;
  }
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;
};

} // namespace

void detail::note_out_of_memory() noexcept { call_state().out_of_memory = true; }

bool call_in_progress() { return detail::call_state().active; }

Plugin::Plugin(std::string path, void *handle, Entry entry)
    : path_(std::move(path)), handle_(handle), entry_(entry) {}

Plugin::Plugin(Plugin &&other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)) {}

Plugin &Plugin::operator=(Plugin &&other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

Plugin::~Plugin() {
  if (handle_) dlclose(handle_);
}

Plugin Plugin::open(const std::string &path) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    throw HostError("Cannot load the plug-in " + path + ": " + (why ? why : "unknown reason"));
  }
  dlerror();
  void *symbol = dlsym(handle, "vlxFunction");
  if (symbol == nullptr) {
    dlclose(handle);
    throw HostError("The plug-in " + path + " has no entry point vlxFunction.");
  }
  return Plugin(path, handle, reinterpret_cast<Entry>(symbol));
}

CallResult Plugin::call(int nout, std::span<const vxArray *const> inputs) const {
  if (entry_ == nullptr) throw HostError("The plug-in is not loaded.");
  if (call_in_progress())
    throw HostError("A plug-in call is already running: plug-ins cannot be called from "
                    "the host functions they call.");
  if (nout < 0) throw HostError("Invalid number of output arguments.");

  std::vector<vxArray *> outputs(static_cast<std::size_t>(nout > 0 ? nout : 1), nullptr);
  std::vector<const vxArray *> args(inputs.begin(), inputs.end());
  CallResult result;
  std::uint64_t generation = 0;
  {
    CallScope scope;
    generation = detail::call_state().generation;
    bool returned = false;
    try {
      returned = run_entry(entry_, nout, outputs.data(), static_cast<int>(args.size()),
                           args.data());
    } catch (const std::exception &e) {
      detail::call_error_text() =
          std::string("The plug-in let an exception escape: ") + e.what();
    } catch (...) {
      detail::call_error_text() = "The plug-in let an exception escape.";
    }
    result.host_error = !returned;
    result.error = detail::call_error_text();
    result.reclaimed.bad_destroys = detail::call_state().bad_destroys;
    result.prints = detail::call_state().prints;
    result.out_of_memory = detail::call_state().out_of_memory;
  }

  result.outputs.resize(static_cast<std::size_t>(nout));
  if (!result.host_error) {
    for (int k = 0; k < nout; ++k) {
      vxArray *a = outputs[static_cast<std::size_t>(k)];
      if (a == nullptr) continue;
      if (a->owner == detail::Owner::Plugin) {
        detail::release_from_plugin(a);
        result.outputs[static_cast<std::size_t>(k)] = ArrayPtr(a);
      } else {
        // Not an array the plug-in created (an input, say): hand back a copy.
        result.outputs[static_cast<std::size_t>(k)] = copy(a);
      }
    }
  }
  result.reclaimed.arrays = detail::reclaim_plugin_arrays(generation);
  detail::BlockCount blocks = detail::reclaim_utility_blocks(generation);
  result.reclaimed.blocks = blocks.blocks;
  result.reclaimed.bytes = blocks.bytes;
  return result;
}

} // namespace vorlan
