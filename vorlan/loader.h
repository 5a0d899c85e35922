// Loading a plug-in and calling its vlxFunction.
#ifndef VORLAN_LOADER_H
#define VORLAN_LOADER_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/errors.h"

namespace vorlan {

/// What the host reclaimed when a plug-in call ended: what the plug-in neither
/// released nor handed back.
struct ReclaimStats {
  std::size_t arrays = 0;        // arrays created during the call and not destroyed
  std::size_t blocks = 0;        // utility-allocator blocks not released
  std::size_t bytes = 0;         // bytes of those blocks
  std::size_t bad_destroys = 0;  // vxDestroyArray calls on arrays the plug-in did not own
};

struct CallResult {
  std::vector<ArrayPtr> outputs; // the nout output slots, empty ones as nullptr
  bool host_error = false;       // the call ended in a host error
  std::string error;             // its text
  ReclaimStats reclaimed;
  // vlxPrintf calls the plug-in made during the call. The html_table plug-in prints
  // only to report a run that failed (a template error or a failed check), through
  // format strings of its own that no template, data or option text can supply: unlike
  // the text it returns, this count cannot be forged by what it renders.
  std::size_t prints = 0;
  // Something the call asked of the host found no memory: a utility block (kzMalloc,
  // kzCalloc, kzRealloc returned NULL), an array, or anything made with operator new,
  // by the plug-in or by the host on its behalf. A failure made on purpose
  // (fail_allocation) does not count: the call then failed for its test, not for want
  // of memory.
  bool out_of_memory = false;

  bool ok() const { return !host_error; }
};

class Plugin {
public:
  /// Opens the plug-in at `path` and finds vlxFunction. Throws HostError with the
  /// loader's reason when either fails.
  static Plugin open(const std::string &path);

  Plugin(Plugin &&other) noexcept;
  Plugin &operator=(Plugin &&other) noexcept;
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;
  ~Plugin();

  /// Calls vlxFunction with the inputs (only lent) and nout output slots. A host error
  /// raised during the call comes back in the result. Throws HostError when a plug-in
  /// call is already running (a host function called from a plug-in calling one again).
  CallResult call(int nout, std::span<const vxArray *const> inputs) const;

  const std::string &path() const { return path_; }

private:
  using Entry = void (*)(int, vxArray *[], int, const vxArray *[]);
  Plugin(std::string path, void *handle, Entry entry);

  std::string path_;
  void *handle_ = nullptr;
  Entry entry_ = nullptr;
};

/// True while a plug-in call is running.
bool call_in_progress();

} // namespace vorlan

#endif
