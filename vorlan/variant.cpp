// The host's answers where the interface leaves a choice, and the environment variable
// that picks them at load.
#include "vorlan/variant.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorlan/internal.h"

namespace vorlan {

namespace detail {

constinit HostVariant gHostVariant;

namespace {

// Read when the host is loaded, before any plug-in can be called.
[[gnu::constructor]] void read_host_variant_from_environment() {
  const char *name = std::getenv("VORLAN_HOST_VARIANT");
  if (name == nullptr) return;
  if (std::optional<HostVariant> variant = host_variant_named(name)) {
    gHostVariant = *variant;
    return;
  }
  std::fprintf(stderr,
               "vorlan: VORLAN_HOST_VARIANT=%s names no host variant (ours, other, "
               "other-minus-one); ours answers\n",
               name);
}

} // namespace

} // namespace detail

HostVariant other_host_variant(GetStringResult result) {
  HostVariant v;
  v.get_string_result = result;
  v.get_string_fills_buffer = true;
  v.chars_and_logicals_numeric = true;
  v.nonzero_scalars_true = true;
  v.texts_with_garbage_tail = true;
  v.garbage_allocations = true;
  v.stale_outputs_on_failure = true;
  v.printers_return_minus_one = true;
  v.scalar_of_nothing_nan = true;
  v.report_null_releases = true;
  return v;
}

std::optional<HostVariant> host_variant_named(std::string_view name) {
  if (name.empty() || name == "ours") return HostVariant{};
  if (name == "other") return other_host_variant(GetStringResult::AlwaysZero);
  if (name == "other-minus-one") return other_host_variant(GetStringResult::AlwaysMinusOne);
  return std::nullopt;
}

const HostVariant &host_variant() { return detail::gHostVariant; }

HostVariant set_host_variant(const HostVariant &variant) {
  HostVariant previous = detail::gHostVariant;
  detail::gHostVariant = variant;
  return previous;
}

namespace detail {

vxArray *stale_output() {
  // Never destroyed: a plug-in may keep what it was wrongly handed.
  static vxArray *const stale = make_string("stale output of a failed host call").release();
  return stale;
}

void fill_with_garbage(void *p, std::size_t bytes) noexcept {
  if (bytes != 0) std::memset(p, kGarbageByte, bytes);
}

} // namespace detail

} // namespace vorlan
