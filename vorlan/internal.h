// Inside the host: the array record and the state of the running plug-in call.
// Not part of the embedding API.
#ifndef VORLAN_INTERNAL_H
#define VORLAN_INTERNAL_H

#include <csetjmp>
#include <memory>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/small_store.h"
#include "vorlan/variant.h"

namespace vorlan::detail {

// What the readers may make beyond what their input spells out (zeros(), cell() and
// struct() in the notation, the fields an array of JSON objects leaves out), in numbers,
// so that a short text cannot ask for gigabytes.
constexpr std::size_t kMaxMade = std::size_t{1} << 22;
// What one array costs against kMaxMade, in numbers: a host array record and its
// bookkeeping take about as much memory as 32 doubles.
constexpr std::size_t kArrayCost = 32;

// Who destroys an array.
enum class Owner : std::uint8_t {
  Cpp,     // an ArrayPtr
  Parent,  // the cell or structure that holds it
  Plugin,  // created through the C interface (or a host call's output): the plug-in
           // destroys it, or the host reclaims it when the call ends
};

// A hash index of a structure's field names, built on the first lookup in a structure
// with many fields. Holds positions only, so it survives the names moving in memory.
struct FieldTable {
  const std::string *names = nullptr; // field_names.data() when built
  std::size_t covered = 0;            // field_names[0, covered) are indexed
  std::vector<std::uint32_t> slots;   // position + 1, 0 for empty; a power of two long
};

// A sparse double matrix's nonzeros, compressed by columns.
struct SparseParts {
  std::vector<double> values;
  std::vector<std::size_t> rows;
  std::vector<std::size_t> starts; // columns + 1 offsets into values and rows
};

} // namespace vorlan::detail

// Records are aligned to cache lines, so that the first line holds all that reading a
// scalar or a short text needs.
namespace vorlan::detail {

// What only cells, structures, sparse matrices and the plug-in's own arrays need: kept
// out of the record, so that the many scalars and texts of a table stay small.
struct ArrayExtra {
  // Cell arrays: count() children. Structures: count() * field_names.size() children,
  // element-major (element i's fields are together).
  std::vector<vxArray *> children;
  std::vector<std::string> field_names;
  mutable std::unique_ptr<FieldTable> field_table; // see field_index
  std::unique_ptr<SparseParts> sparse_parts; // when sparse

  // Plug-in-owned arrays are linked so that the host can reclaim them.
  vxArray *prev_owned = nullptr;
  vxArray *next_owned = nullptr;
  std::uint64_t generation = 0; // the plug-in call that created it; 0: outside any call
};

/// The parts of an array that has none.
extern const ArrayExtra kNoExtra;

} // namespace vorlan::detail

// One cache line: what reading an element needs, and the way to the rest. A table's
// data is mostly scalars and short texts, read one after another; at 64 bytes each,
// a million rows of them stream through the caches.
struct alignas(64) vxArray_tag {
  vorlan::ClassId class_id = vorlan::ClassId::Double;
  bool sparse = false;
  vorlan::detail::Owner owner = vorlan::detail::Owner::Cpp;
  // Full numeric, logical and char arrays: count() * element_size bytes (16 inline).
  vorlan::detail::SmallStore<unsigned char, 16> bytes;
  vorlan::detail::SmallStore<std::size_t, 2> dims; // at least two
  std::unique_ptr<vorlan::detail::ArrayExtra> extra;

  /// The number of elements.
  std::size_t count() const {
    if (dims.size() == 2) return dims[0] * dims[1];
    std::size_t n = 1;
    for (std::size_t d : dims) n *= d;
    return n;
  }
  /// The extra parts, made when first asked for.
  vorlan::detail::ArrayExtra &x() {
    if (!extra) extra = std::make_unique<vorlan::detail::ArrayExtra>();
    return *extra;
  }
  /// The extra parts for reading: empty ones when there are none.
  const vorlan::detail::ArrayExtra &cx() const {
    return extra ? *extra : vorlan::detail::kNoExtra;
  }

  // Records come from slabs and a list of released ones: plug-ins create and destroy
  // arrays per table cell, and data is made of millions of them.
  static void *operator new(std::size_t size);
  static void operator delete(void *p, std::size_t size) noexcept;
};
static_assert(sizeof(vxArray_tag) == 64);

namespace vorlan::detail {

/// A new, empty array record of the given class (0x0). Owned by the caller.
vxArray *new_array(ClassId id, Dims dims);
/// The same for a matrix, without making a Dims.
vxArray *new_array(ClassId id, std::size_t rows, std::size_t cols);
/// vorlan::field, called from inside the host without going through the exported symbol.
[[gnu::visibility("hidden")]] vxArray *field_at(const vxArray *a, std::size_t i,
                                                std::string_view name);
/// The same for a name given as a C text (vxGetField).
[[gnu::visibility("hidden")]] vxArray *field_at_text(const vxArray *a, std::size_t i,
                                                     const char *name);
/// Destroys an array and everything it holds, without recursion.
void destroy_tree(vxArray *a) noexcept;

/// Takes an array into the plug-in's ownership (linked for reclaiming).
void adopt_by_plugin(vxArray *a);
/// Takes an array out of the plug-in's ownership (handed back to C++ code).
void release_from_plugin(vxArray *a);
/// Destroys the plug-in-owned arrays created during the given call; returns how many.
std::size_t reclaim_plugin_arrays(std::uint64_t generation) noexcept;

/// An allocation from the utility allocator that never fails on purpose (used for
/// vxArrayToString). nullptr only when the system itself is out of memory, or when a test
/// made it pass for that (exhaust_text).
[[gnu::visibility("hidden")]] void *allocate_unfailing(std::size_t size);
/// kzFree, called from inside the host without going through the exported symbol.
[[gnu::visibility("hidden")]] void release_utility(void *p) noexcept;
/// Releases the utility blocks allocated during the given call and not released.
struct BlockCount {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};
BlockCount reclaim_utility_blocks(std::uint64_t generation) noexcept;
/// For vxCreateString: a char array of `text` that reads it in place, when the text is
/// large and starts a block of the utility allocator (the block is lent to the array
/// until it is released; see allocator.cpp); else nullptr, and the text is to be copied.
ArrayPtr lend_text(std::string_view text);

// The state of the running plug-in call.
struct CallState {
  bool active = false;
  std::uint64_t generation = 0;         // number of the running call; 0 between calls
  std::jmp_buf *error_target = nullptr; // where vlxErrMsgTxt resumes
  int host_function_depth = 0;          // host functions running (called by name)
  bool trap = false;                    // vlxSetTrapFlag
  std::size_t bad_destroys = 0;
  std::size_t prints = 0;               // vlxPrintf calls
  bool out_of_memory = false;           // the host found no memory for something
};
// The one call state; constant-initialised, so usable from any static initialiser.
extern constinit CallState gCallState;
inline CallState &call_state() { return gCallState; }
/// The text of the host error that ended the running call.
std::string &call_error_text();

/// Raises a host error: ends the running plug-in call (when plug-in code is running),
/// or throws HostError (inside a host function, or outside any call).
[[noreturn]] void raise_host_error(const char *text);

/// The host's answers where the interface leaves a choice (vorlan/variant.h).
extern constinit HostVariant gHostVariant;
/// What the variant puts where the interface promises nothing (neither 0 nor a text
/// character a template would use).
constexpr unsigned char kGarbageByte = 0xA5;
/// Fills bytes with kGarbageByte.
void fill_with_garbage(void *p, std::size_t bytes) noexcept;
/// The array the variant leaves in the output slots of a failed vlxCallVORLAN: the
/// host's own, alive as long as the process.
vxArray *stale_output();

} // namespace vorlan::detail

#endif
