// The array interface of host/vx.h over the array model, and the plug-in's ownership of
// the arrays it creates.
#include <cmath>
#include <cstring>

#include "host/kz.h"
#include "host/vx.h"
#include "vorlan/console.h"
#include "vorlan/internal.h"
#include "vorlan/trace_hooks.h"

namespace vorlan::detail {

namespace {
// The list runs through the prev_owned and next_owned links that each array carries in x(), so an
// array can be taken out without a search. adopt_by_plugin and release_from_plugin change the
// links and the owner together; code that changed only one would break the test in vxDestroyArray.
vxArray *gOwnedHead = nullptr; // arrays the plug-in owns, newest first
} // namespace

// The array must not be on the list already: a second adoption would overwrite its links and cut
// the list. The generation stamped here is what reclaim_plugin_arrays later matches.
void adopt_by_plugin(vxArray *a) {
  a->owner = Owner::Plugin;
  a->x().generation = call_state().generation;
  a->x().prev_owned = nullptr;
  a->x().next_owned = gOwnedHead;
  if (gOwnedHead) gOwnedHead->x().prev_owned = a;
  gOwnedHead = a;
}

void release_from_plugin(vxArray *a) {
  // An array without a predecessor is taken for the head, so the head moves on to its successor.
  // With the list C, B, A, releasing B links C to A, and releasing C makes B the head.
  if (a->x().prev_owned) a->x().prev_owned->x().next_owned = a->x().next_owned;
  else gOwnedHead = a->x().next_owned;
  if (a->x().next_owned) a->x().next_owned->x().prev_owned = a->x().prev_owned;
  a->x().prev_owned = a->x().next_owned = nullptr;
  a->owner = Owner::Cpp;
}

// Destroys the arrays still owned by the plug-in that were adopted under the given generation and
// returns how many there were. Arrays of other generations stay linked.
std::size_t reclaim_plugin_arrays(std::uint64_t generation) noexcept {
  std::size_t count = 0;
  vxArray *a = gOwnedHead;
  while (a != nullptr) {
    // Read first, because release_from_plugin clears the links of a and destroy_tree then ends it.
    vxArray *next = a->x().next_owned;
    if (a->x().generation == generation) {
      release_from_plugin(a);
      destroy_tree(a);
      ++count;
    }
    a = next;
  }
  return count;
}

namespace {

vxArray *created(vorlan::ArrayPtr a) {
  // The smart pointer has to let go here, or it would destroy the array on return while the list
  // still pointed to it.
  vxArray *raw = a.release();
  adopt_by_plugin(raw);
  return raw;
}

bool is_class(const vxArray *a, vorlan::ClassId id) { return a != nullptr && a->class_id == id; }

} // namespace

} // namespace vorlan::detail

using vorlan::ClassId;
using vorlan::detail::is_class;

namespace {

// vxGetString as the variant answers: the same copy, any rest of the buffer garbage,
// and the variant's return value.
int variant_get_string(const vxArray *a, char *buf, size_t n) {
  const vorlan::HostVariant &v = vorlan::detail::gHostVariant;
  // Stays 1 when there is no buffer to write to.
  int result = 1;
  size_t written = 0; // the terminator's place
  if (buf != nullptr && n != 0) {
    const size_t count = is_class(a, ClassId::Char) ? a->bytes.size() : 0;
    written = count < n - 1 ? count : n - 1;
    if (written) std::memcpy(buf, a->bytes.data(), written);
    buf[written] = '\0';
    result = is_class(a, ClassId::Char) && written == count ? 0 : 1;
    // The garbage starts right behind the terminator. Three characters in a buffer of 10 put the
    // terminator at 3 and garbage in the 6 bytes from 4 to 9.
    if (v.get_string_fills_buffer) vorlan::detail::fill_with_garbage(buf + written + 1, n - written - 1);
  }
  switch (v.get_string_result) {
  case vorlan::GetStringResult::Ours: return result;
  case vorlan::GetStringResult::AlwaysZero: return 0;
  case vorlan::GetStringResult::AlwaysMinusOne: return -1;
  }
  return result;
}

} // namespace

extern "C" {

bool vxIsChar(const vxArray *a) { return is_class(a, ClassId::Char); }
bool vxIsCell(const vxArray *a) { return is_class(a, ClassId::Cell); }
bool vxIsStruct(const vxArray *a) { return is_class(a, ClassId::Struct); }
bool vxIsNumeric(const vxArray *a) {
  if (a == nullptr) return false;
  if (vorlan::detail::gHostVariant.chars_and_logicals_numeric) [[unlikely]]
    if (a->class_id == ClassId::Char || a->class_id == ClassId::Logical) return true;
  return vorlan::is_numeric_class(a->class_id);
}
bool vxIsLogical(const vxArray *a) { return is_class(a, ClassId::Logical); }
bool vxIsDouble(const vxArray *a) { return is_class(a, ClassId::Double); }
bool vxIsSparse(const vxArray *a) { return a != nullptr && a->sparse; }
bool vxIsEmpty(const vxArray *a) { return a == nullptr || a->count() == 0; }

bool vxIsLogicalScalarTrue(const vxArray *a) {
  if (vorlan::detail::gHostVariant.nonzero_scalars_true && a != nullptr && a->count() == 1 &&
      (vorlan::is_numeric_class(a->class_id) || a->class_id == ClassId::Char)) [[unlikely]]
    return vorlan::element(a, 0) != 0.0;
  // The order matters: bytes[0] is read only once the array is known to be a full logical array
  // with one element.
  return is_class(a, ClassId::Logical) && a->count() == 1 && !a->sparse && a->bytes[0] != 0;
}

bool vxIsNaN(double x) { return std::isnan(x); }

size_t vxGetNumberOfElements(const vxArray *a) { return a ? a->count() : 0; }

double vxGetScalar(const vxArray *a) {
  // Tested ahead of the ordinary answers, which would return 0.0 for the same arrays.
  if (vorlan::detail::gHostVariant.scalar_of_nothing_nan &&
      (a == nullptr || a->count() == 0 || a->class_id == ClassId::Cell ||
       a->class_id == ClassId::Struct)) [[unlikely]]
    return std::nan("");
  if (a == nullptr || a->count() == 0) return 0.0;
  if (a->class_id == ClassId::Double && !a->sparse) { // the common case, read directly
    double x;
    std::memcpy(&x, a->bytes.data(), sizeof x);
    return x;
  }
  if (a->class_id == ClassId::Cell || a->class_id == ClassId::Struct) return 0.0;
  return vorlan::element(a, 0);
}

double *vxGetPr(const vxArray *a) {
  if (!is_class(a, ClassId::Double)) return nullptr;
  auto *mutable_array = const_cast<vxArray *>(a);
  // For a sparse array the pointer covers only the entries of values, so a caller must not assume
  // count() doubles behind it.
  if (a->sparse) {
    std::vector<double> &values = mutable_array->extra->sparse_parts->values;
    return values.empty() ? nullptr : values.data();
  }
  return static_cast<double *>(vorlan::data(mutable_array));
}

vxLogical *vxGetLogicals(const vxArray *a) {
  if (!is_class(a, ClassId::Logical) || a->sparse) return nullptr;
  return static_cast<vxLogical *>(vorlan::data(const_cast<vxArray *>(a)));
}

// Subscripts count from 0 and the first dimension varies fastest. In a 3-by-4 array the subscripts
// 2, 1 give 2 + 1 * 3 = 5. Nothing is checked against the dimensions, and no subscripts at all
// give 0.
size_t vxCalcSingleSubscript(const vxArray *a, size_t nsubs, const size_t *subs) {
  if (a == nullptr || (nsubs > 0 && subs == nullptr)) return 0;
  size_t index = 0;
  size_t stride = 1;
  for (size_t k = 0; k < nsubs; ++k) {
    index += subs[k] * stride;
    // Subscripts beyond the stored dimensions keep the last stride, as if those dimensions were 1.
    if (k < a->dims.size()) stride *= a->dims[k];
  }
  return index;
}

vxArray *vxGetCell(const vxArray *a, size_t i) {
  vxArray *c = a ? vorlan::cell(a, i) : nullptr;
  if (vorlan::detail::gRecording != nullptr) [[unlikely]]
    vorlan::detail::record_handed_out(a, i, nullptr, c);
  return c;
}

vxArray *vxGetField(const vxArray *a, size_t i, const char *name) {
  // Returns ahead of the recorder, so a null array or name is not recorded as a missed field.
  if (a == nullptr || name == nullptr) return nullptr;
  vxArray *f = vorlan::detail::field_at_text(a, i, name);
  if (vorlan::detail::gRecording != nullptr) [[unlikely]]
    vorlan::detail::record_handed_out(a, i, name, f);
  return f;
}

char *vxArrayToString(const vxArray *a) {
  if (!is_class(a, ClassId::Char)) return nullptr;
  // The variant's texts have room behind the terminator that nobody asked for.
  constexpr std::size_t kTail = 32;
  const std::size_t tail = vorlan::detail::gHostVariant.texts_with_garbage_tail ? kTail : 0;
  // One byte per character plus the terminator: a text of 5 takes 6 bytes, or 38 with the
  // variant's tail.
  auto *text = static_cast<char *>(vorlan::detail::allocate_unfailing(a->count() + 1 + tail));
  if (text == nullptr) vorlan::detail::raise_host_error("Out of memory.");
  if (a->count()) std::memcpy(text, a->bytes.data(), a->count());
  text[a->count()] = '\0';
  if (tail != 0) [[unlikely]]
    vorlan::detail::fill_with_garbage(text + a->count() + 1, tail);
  return text;
}

int vxGetString(const vxArray *a, char *buf, size_t n) {
  // Either setting alone leads to the slower copy, which therefore also has to handle the ordinary
  // return value.
  if (vorlan::detail::gHostVariant.get_string_result != vorlan::GetStringResult::Ours ||
      vorlan::detail::gHostVariant.get_string_fills_buffer) [[unlikely]]
    return variant_get_string(a, buf, n);
  if (buf == nullptr || n == 0) return 1;
  if (!is_class(a, ClassId::Char)) {
    // The buffer is terminated even on failure, so the caller can still read it as an empty text.
    buf[0] = '\0';
    return 1;
  }
  const size_t count = a->bytes.size(); // one byte per character
  // Templates are made of short texts: one that is kept inside the record goes over in
  // one fixed-size copy when the buffer has room for all of the record's 16 bytes.
  if (count <= 16 && n > 16) {
    std::memcpy(buf, a->bytes.data(), 16);
    // Cuts off whatever the fixed-size copy brought along behind the text. With 16 characters this
    // writes buf[16], which is why n must be above 16.
    buf[count] = '\0';
    return 0;
  }
  // One byte is kept for the terminator: 20 characters into a buffer of 8 copy 7 and return 1.
  size_t copied = count < n - 1 ? count : n - 1;
  if (copied) std::memcpy(buf, a->bytes.data(), copied);
  buf[copied] = '\0';
  return copied == count ? 0 : 1;
}

vxArray *vxCreateString(const char *text) {
  // A null text becomes an empty one; otherwise the text ends at its first zero byte.
  const std::string_view s(text != nullptr ? text : "");
  // A plug-in's whole table, built in a block of its own: lent rather than copied.
  if (vorlan::ArrayPtr lent = vorlan::detail::lend_text(s)) return vorlan::detail::created(std::move(lent));
  return vorlan::detail::created(vorlan::make_string(s));
}

vxArray *vxCreateDoubleScalar(double x) {
  return vorlan::detail::created(vorlan::make_scalar(x));
}

vxArray *vxCreateDoubleMatrix(size_t rows, size_t cols, vxComplexity c) {
  if (c != vxREAL)
    vorlan::detail::raise_host_error("Complex arrays are not supported by this host.");
  return vorlan::detail::created(vorlan::make_double(rows, cols));
}

void vxDestroyArray(vxArray *a) {
  if (a == nullptr) return;
  // This test also protects the list: release_from_plugin would take an array without links for
  // the head and so lose every array on it.
  if (a->owner != vorlan::detail::Owner::Plugin) {
    // An input, a cell or a field: not the caller's to destroy.
    ++vorlan::detail::call_state().bad_destroys;
    vorlan::console_write("Warning: vxDestroyArray: the array does not belong to the caller; "
                          "not destroyed\n");
    return;
  }
  // Unlinked before it is destroyed, so that reclaim_plugin_arrays does not meet it again.
  vorlan::detail::release_from_plugin(a);
  vorlan::detail::destroy_tree(a);
}

void vxFree(void *p) {
  // Only adds the warning; the null pointer still goes on to release_utility.
  if (p == nullptr && vorlan::detail::gHostVariant.report_null_releases) [[unlikely]]
    vorlan::console_write("Warning: vxFree: given NULL\n");
  vorlan::detail::release_utility(p);
}

} // extern "C"
