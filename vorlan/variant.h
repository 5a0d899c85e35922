// Where the host interface leaves the host a choice, the answers our host gives can be
// changed: to run a plug-in against a host that keeps the letter of host/*.h and differs
// from ours everywhere else, so that what the plug-in takes for granted shows up.
#ifndef VORLAN_VARIANT_H
#define VORLAN_VARIANT_H

#include <optional>
#include <string_view>

namespace vorlan {

/// What vxGetString returns (its return value has no meaning in the interface).
enum class GetStringResult {
  Ours,          // 0 when the whole text fit, 1 when it was cut or the array is no text
  AlwaysZero,    // 0, whatever happened
  AlwaysMinusOne // -1, whatever happened
};

/// The host's answers where the interface leaves them open. A default-made one is our
/// host as it always answers.
struct HostVariant {
  GetStringResult get_string_result = GetStringResult::Ours;
  // vxGetString fills what is left of the buffer after the terminator with garbage.
  bool get_string_fills_buffer = false;
  // vxIsNumeric is true for char and logical arrays too, besides double, single and the
  // integer classes.
  bool chars_and_logicals_numeric = false;
  // vxIsLogicalScalarTrue is true for a 1-element numeric or char array that is not 0.
  bool nonzero_scalars_true = false;
  // vxArrayToString hands out more room than the text needs, garbage after the
  // terminator.
  bool texts_with_garbage_tail = false;
  // kzMalloc's blocks and the room kzRealloc adds hold garbage, not what happens to be
  // there (often zeros); a request for 0 bytes from kzMalloc or kzCalloc gives NULL.
  bool garbage_allocations = false;
  // A failing vlxCallVORLAN leaves an array of the host's (not the caller's to destroy,
  // nor a result to read) in each output slot.
  bool stale_outputs_on_failure = false;
  // vlxPrintf and kzVsnprintf return -1 rather than the length of the text.
  bool printers_return_minus_one = false;
  // vxGetScalar of an array without elements, a cell or a structure gives NaN, not 0.
  bool scalar_of_nothing_nan = false;
  // Things the interface forbids the plug-in and our host lets pass quietly are
  // reported on the console: kzFree or vxFree given NULL.
  bool report_null_releases = false;

  bool operator==(const HostVariant &) const = default;
};

/// Our host with every choice above made the other way; vxGetString returns `result`.
HostVariant other_host_variant(GetStringResult result = GetStringResult::AlwaysZero);

/// The variant a value of the environment variable VORLAN_HOST_VARIANT names: "" or
/// "ours" our host, "other" other_host_variant(), "other-minus-one" the same with
/// vxGetString returning -1. Nothing for any other value.
std::optional<HostVariant> host_variant_named(std::string_view name);

/// The host's answers now. At load they are those VORLAN_HOST_VARIANT names (ours when
/// it is unset; an unknown name is reported on standard error and ours is used).
const HostVariant &host_variant();
/// Changes the host's answers (tests); returns the ones that were in place.
HostVariant set_host_variant(const HostVariant &variant);

/// Sets a variant while it lives and restores the previous one afterwards.
class ScopedHostVariant {
public:
  explicit ScopedHostVariant(const HostVariant &variant) : previous_(set_host_variant(variant)) {}
  ~ScopedHostVariant() { set_host_variant(previous_); }
  ScopedHostVariant(const ScopedHostVariant &) = delete;
  ScopedHostVariant &operator=(const ScopedHostVariant &) = delete;

private:
  HostVariant previous_;
};

} // namespace vorlan

#endif
