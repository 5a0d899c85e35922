// The array model: records, creation, conversion, element access, cells and fields.
#include "vorlan/array.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "vorlan/errors.h"
#include "vorlan/internal.h"
#include "vorlan/pages.h"

namespace vorlan {

namespace {

Dims normalized(Dims d) {
  while (d.size() < 2) d.push_back(1);
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  return d;
}

std::size_t times(std::size_t n, std::size_t x) {
  if (x != 0 && n > std::numeric_limits<std::size_t>::max() / x)
    throw HostError("Requested array exceeds the maximum possible size.");
  return n * x;
}

std::size_t product(const Dims &d) {
  std::size_t n = 1;
  for (std::size_t x : d) n = times(n, x);
  return n;
}

bool has_bytes(ClassId id) { return id != ClassId::Cell && id != ClassId::Struct; }

// Structures with fewer fields are searched in order; the test of the length first
// rejects most names at once.
constexpr std::size_t kIndexedFrom = 16;

template <typename T> T saturate(double x) {
  if (std::isnan(x)) return 0;
  x = std::round(x);
  // Compare in double: the limits of the 64-bit classes are not representable, but the
  // powers of two just beyond them are.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi_excl = std::is_signed_v<T>
                                 ? -static_cast<double>(std::numeric_limits<T>::min())
                                 : 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2) + 1.0);
  if (x <= lo) return std::numeric_limits<T>::min();
  if (x >= hi_excl) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

template <typename T> T load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T> void store(unsigned char *p, T v) { std::memcpy(p, &v, sizeof v); }

double load_element(ClassId id, const unsigned char *base, std::size_t i) {
  switch (id) {
  case ClassId::Double: return load<double>(base + i * 8);
  case ClassId::Single: return load<float>(base + i * 4);
  case ClassId::Int8: return load<std::int8_t>(base + i);
  case ClassId::UInt8: return load<std::uint8_t>(base + i);
  case ClassId::Int16: return load<std::int16_t>(base + i * 2);
  case ClassId::UInt16: return load<std::uint16_t>(base + i * 2);
  case ClassId::Int32: return load<std::int32_t>(base + i * 4);
  case ClassId::UInt32: return load<std::uint32_t>(base + i * 4);
  case ClassId::Int64: return static_cast<double>(load<std::int64_t>(base + i * 8));
  case ClassId::UInt64: return static_cast<double>(load<std::uint64_t>(base + i * 8));
  case ClassId::Logical: return base[i];
  case ClassId::Char: return static_cast<unsigned char>(base[i]);
  case ClassId::Cell:
  case ClassId::Struct: break;
  }
  return 0.0;
}

void store_element(ClassId id, unsigned char *base, std::size_t i, double x) {
  switch (id) {
  case ClassId::Double: store<double>(base + i * 8, x); break;
  case ClassId::Single: store<float>(base + i * 4, static_cast<float>(x)); break;
  case ClassId::Int8: store(base + i, saturate<std::int8_t>(x)); break;
  case ClassId::UInt8: store(base + i, saturate<std::uint8_t>(x)); break;
  case ClassId::Int16: store(base + i * 2, saturate<std::int16_t>(x)); break;
  case ClassId::UInt16: store(base + i * 2, saturate<std::uint16_t>(x)); break;
  case ClassId::Int32: store(base + i * 4, saturate<std::int32_t>(x)); break;
  case ClassId::UInt32: store(base + i * 4, saturate<std::uint32_t>(x)); break;
  case ClassId::Int64: store(base + i * 8, saturate<std::int64_t>(x)); break;
  case ClassId::UInt64: store(base + i * 8, saturate<std::uint64_t>(x)); break;
  case ClassId::Logical:
    if (std::isnan(x)) throw HostError("NaN's cannot be converted to logicals.");
    base[i] = x != 0.0;
    break;
  case ClassId::Char: base[i] = saturate<std::uint8_t>(x); break;
  case ClassId::Cell:
  case ClassId::Struct: break;
  }
}

// A whole number in the target's range, the nearest end of it when outside: compared
// exactly, so that no 64-bit value passes through a double.
template <typename T, typename S> T clamp_whole(S v) {
  if (std::cmp_less(v, std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (std::cmp_greater(v, std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Stores an element of an integer class (read as S: std::int64_t or std::uint64_t) in
// another class. Integer classes and char take it exactly, saturated; single and double
// round it once, to the nearest.
template <typename S> void store_whole(ClassId id, unsigned char *base, std::size_t i, S v) {
  switch (id) {
  case ClassId::Double: store<double>(base + i * 8, static_cast<double>(v)); break;
  case ClassId::Single: store<float>(base + i * 4, static_cast<float>(v)); break;
  case ClassId::Int8: store(base + i, clamp_whole<std::int8_t>(v)); break;
  case ClassId::UInt8: store(base + i, clamp_whole<std::uint8_t>(v)); break;
  case ClassId::Int16: store(base + i * 2, clamp_whole<std::int16_t>(v)); break;
  case ClassId::UInt16: store(base + i * 2, clamp_whole<std::uint16_t>(v)); break;
  case ClassId::Int32: store(base + i * 4, clamp_whole<std::int32_t>(v)); break;
  case ClassId::UInt32: store(base + i * 4, clamp_whole<std::uint32_t>(v)); break;
  case ClassId::Int64: store(base + i * 8, clamp_whole<std::int64_t>(v)); break;
  case ClassId::UInt64: store(base + i * 8, clamp_whole<std::uint64_t>(v)); break;
  case ClassId::Logical: base[i] = v != 0; break;
  case ClassId::Char: base[i] = clamp_whole<std::uint8_t>(v); break;
  case ClassId::Cell:
  case ClassId::Struct: break;
  }
}

// Converts the elements of a full integer array, of element type T, exactly.
template <typename T> void convert_wholes(const vxArray *a, vxArray *out) {
  using Wide = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
  const unsigned char *from = a->bytes.data();
  for (std::size_t i = 0; i < a->count(); ++i)
    store_whole<Wide>(out->class_id, out->bytes.data(), i, load<T>(from + i * sizeof(T)));
}

// Converts the elements of a full integer array exactly; false for other classes.
bool convert_integers(const vxArray *a, vxArray *out) {
  switch (a->class_id) {
  case ClassId::Int8: convert_wholes<std::int8_t>(a, out); return true;
  case ClassId::UInt8: convert_wholes<std::uint8_t>(a, out); return true;
  case ClassId::Int16: convert_wholes<std::int16_t>(a, out); return true;
  case ClassId::UInt16: convert_wholes<std::uint16_t>(a, out); return true;
  case ClassId::Int32: convert_wholes<std::int32_t>(a, out); return true;
  case ClassId::UInt32: convert_wholes<std::uint32_t>(a, out); return true;
  case ClassId::Int64: convert_wholes<std::int64_t>(a, out); return true;
  case ClassId::UInt64: convert_wholes<std::uint64_t>(a, out); return true;
  default: return false;
  }
}

void check_index(const vxArray *a, std::size_t i) {
  if (i >= a->count())
    throw HostError("Index exceeds the number of array elements (" + std::to_string(a->count()) +
                    ").");
}

void check_struct(const vxArray *a) {
  if (a->class_id != ClassId::Struct) throw HostError("Expected a structure array.");
}

} // namespace

const char *class_name(ClassId id) {
  switch (id) {
  case ClassId::Double: return "double";
  case ClassId::Single: return "single";
  case ClassId::Int8: return "int8";
  case ClassId::UInt8: return "uint8";
  case ClassId::Int16: return "int16";
  case ClassId::UInt16: return "uint16";
  case ClassId::Int32: return "int32";
  case ClassId::UInt32: return "uint32";
  case ClassId::Int64: return "int64";
  case ClassId::UInt64: return "uint64";
  case ClassId::Logical: return "logical";
  case ClassId::Char: return "char";
  case ClassId::Cell: return "cell";
  case ClassId::Struct: return "struct";
  }
  return "unknown";
}

bool is_integer_class(ClassId id) { return id >= ClassId::Int8 && id <= ClassId::UInt64; }
bool is_numeric_class(ClassId id) {
  return id == ClassId::Double || id == ClassId::Single || is_integer_class(id);
}

std::size_t element_size(ClassId id) {
  switch (id) {
  case ClassId::Double:
  case ClassId::Int64:
  case ClassId::UInt64: return 8;
  case ClassId::Single:
  case ClassId::Int32:
  case ClassId::UInt32: return 4;
  case ClassId::Int16:
  case ClassId::UInt16: return 2;
  case ClassId::Int8:
  case ClassId::UInt8:
  case ClassId::Logical:
  case ClassId::Char: return 1;
  case ClassId::Cell:
  case ClassId::Struct: return 0;
  }
  return 0;
}

void ArrayDeleter::operator()(vxArray *a) const noexcept {
  if (a == nullptr) return;
  if (a->owner == detail::Owner::Plugin) detail::release_from_plugin(a);
  detail::destroy_tree(a);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabs = false; // AddressSanitizer sees every record come and go
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlabs = false;
#else
constexpr bool kSlabs = true;
#endif
#else
constexpr bool kSlabs = true;
#endif

// Records are cut from slabs, one after another, so that arrays made in turn lie in
// turn. Released records are kept for the next ones; slabs are not given back, so the
// records in use at the busiest moment stay allocated. The first slabs hold 1,024
// records each; once they hold 2 MB, slabs are mapped blocks of 32 MB (half a million
// records), which the system backs with huge pages where it can: a large table's data
// is millions of records, and first touching their memory a 4 KB page at a time took
// as long as making them.
constexpr std::size_t kSlabBytes = 1024 * sizeof(vxArray_tag);
constexpr std::size_t kSmallSlabsBytes = std::size_t{2} << 20;
constexpr std::size_t kLargeSlabBytes = std::size_t{32} << 20;
static_assert(kLargeSlabBytes >= detail::kMappedMin);
std::size_t gSlabBytesMade = 0;
constexpr std::align_val_t kRecordAlignment{alignof(vxArray_tag)};

struct FreeRecord {
  FreeRecord *next;
};
FreeRecord *gFreeRecords = nullptr;
unsigned char *gLastSlab = nullptr;
unsigned char *gSlabNext = nullptr;
unsigned char *gSlabEnd = nullptr;

} // namespace

} // namespace vorlan

void *vxArray_tag::operator new(std::size_t size) {
  using namespace vorlan;
  if (!kSlabs || size != sizeof(vxArray_tag)) return ::operator new(size, kRecordAlignment);
  if (FreeRecord *r = gFreeRecords) {
    gFreeRecords = r->next;
    return r;
  }
  if (gSlabNext == gSlabEnd) {
    unsigned char *slab = nullptr;
    std::size_t bytes = kSlabBytes;
    if (gSlabBytesMade >= kSmallSlabsBytes) {
      // Mapped blocks start at a page, and so at a record's alignment.
      slab = static_cast<unsigned char *>(detail::map_pages(kLargeSlabBytes));
      if (slab != nullptr) bytes = kLargeSlabBytes;
    }
    if (slab == nullptr) slab = static_cast<unsigned char *>(::operator new(kSlabBytes, kRecordAlignment));
    gSlabBytesMade += bytes;
    // The first place holds the slab before, so that every slab stays reachable.
    std::memcpy(slab, &gLastSlab, sizeof gLastSlab);
    gLastSlab = slab;
    gSlabNext = slab + sizeof(vxArray_tag);
    gSlabEnd = slab + bytes;
  }
  void *p = gSlabNext;
  gSlabNext += sizeof(vxArray_tag);
  return p;
}

void vxArray_tag::operator delete(void *p, std::size_t size) noexcept {
  using namespace vorlan;
  if (p == nullptr) return;
  if (!kSlabs || size != sizeof(vxArray_tag)) {
    ::operator delete(p, kRecordAlignment);
    return;
  }
  auto *r = static_cast<FreeRecord *>(p);
  r->next = gFreeRecords;
  gFreeRecords = r;
}

namespace vorlan {

namespace detail {

const ArrayExtra kNoExtra;

namespace {

// A new record of n elements, zeroed, its sizes still to be set; released again if
// setting them runs out of memory.
std::unique_ptr<vxArray> new_record(ClassId id, std::size_t n) {
  auto a = std::make_unique<vxArray>();
  a->class_id = id;
  if (has_bytes(id)) a->bytes.assign(times(n, element_size(id)), 0);
  return a;
}

} // namespace

vxArray *new_array(ClassId id, Dims d) {
  d = normalized(std::move(d));
  std::unique_ptr<vxArray> a = new_record(id, product(d));
  a->dims.assign(d);
  return a.release();
}

vxArray *new_array(ClassId id, std::size_t rows, std::size_t cols) {
  std::unique_ptr<vxArray> a = new_record(id, times(rows, cols));
  a->dims.assign({rows, cols});
  return a.release();
}

void destroy_tree(vxArray *a) noexcept {
  if (a == nullptr) return;
  if (a->cx().children.empty()) {
    delete a;
    return;
  }
  // Templates can nest very deeply, so no recursion; and teardown must not allocate
  // (it runs when memory has run out, and may not throw), so no stack of our own
  // either. The cells and structures still to be emptied (whatever has children has
  // its extra parts) are linked through their next_owned, which only the plug-in's own
  // arrays use, and those are unlinked before they get here. Each one gives up its
  // children from the back, and is deleted once it has none left.
  a->extra->next_owned = nullptr;
  vxArray *pending = a;
  while (pending != nullptr) {
    std::vector<vxArray *> &children = pending->extra->children;
    if (children.empty()) {
      vxArray *done = pending;
      pending = done->extra->next_owned;
      delete done;
      continue;
    }
    vxArray *child = children.back();
    children.pop_back();
    if (child == nullptr) continue;
    if (child->cx().children.empty()) {
      delete child;
    } else {
      child->extra->next_owned = pending;
      pending = child;
    }
  }
}

} // namespace detail

namespace {

ArrayPtr own(vxArray *a) { return ArrayPtr(a); }

// Fills the children of a new cell or structure with empty doubles.
void fill_children(vxArray *a, std::size_t n) {
  a->x().children.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    vxArray *child = detail::new_array(ClassId::Double, 0, 0);
    child->owner = detail::Owner::Parent;
    a->x().children.push_back(child);
  }
}

void adopt_child(vxArray *&slot, ArrayPtr value) {
  if (!value) value = make_double(0, 0);
  vxArray *child = value.release();
  child->owner = detail::Owner::Parent;
  detail::destroy_tree(slot);
  slot = child;
}

} // namespace

ArrayPtr make_numeric(ClassId id, Dims d) {
  if (!has_bytes(id)) throw HostError("make_numeric: not a numeric, logical or char class.");
  return own(detail::new_array(id, std::move(d)));
}

ArrayPtr make_double(std::size_t r, std::size_t c) {
  return own(detail::new_array(ClassId::Double, r, c));
}

ArrayPtr make_scalar(double x) {
  ArrayPtr a = make_double(1, 1);
  store<double>(a->bytes.data(), x);
  return a;
}

ArrayPtr make_logical(bool x) {
  ArrayPtr a = make_numeric(ClassId::Logical, {1, 1});
  a->bytes[0] = x;
  return a;
}

ArrayPtr make_string(std::string_view s) {
  ArrayPtr a = own(detail::new_array(ClassId::Char, 0, 0));
  if (!s.empty()) { // copied once, not zeroed first
    a->dims.assign({1, s.size()});
    a->bytes.assign(reinterpret_cast<const unsigned char *>(s.data()),
                     reinterpret_cast<const unsigned char *>(s.data()) + s.size());
  }
  return a;
}

ArrayPtr make_cell(Dims d) {
  ArrayPtr a = own(detail::new_array(ClassId::Cell, std::move(d)));
  fill_children(a.get(), a->count());
  return a;
}

ArrayPtr make_struct(Dims d, const std::vector<std::string> &names) {
  ArrayPtr a = own(detail::new_array(ClassId::Struct, std::move(d)));
  std::vector<std::string> &fields = a->x().field_names;
  fields.reserve(names.size());
  // The first of repeated names is kept; many names are told apart by a hash set.
  std::unordered_set<std::string_view> seen;
  for (const std::string &name : names) {
    bool repeated = names.size() < kIndexedFrom
                        ? std::find(fields.begin(), fields.end(), name) != fields.end()
                        : !seen.insert(name).second;
    if (!repeated) fields.push_back(name);
  }
  fill_children(a.get(), a->count() * fields.size());
  return a;
}

ArrayPtr make_struct_of(Dims d, const std::vector<std::string> &names, std::vector<ArrayPtr> values) {
  ArrayPtr a = own(detail::new_array(ClassId::Struct, std::move(d)));
  // Repeated names: few fields are compared pairwise, many told apart by a hash set.
  std::unordered_set<std::string_view> seen;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const bool repeated = names.size() < kIndexedFrom
                              ? std::find(names.begin(), names.begin() + static_cast<long>(k), names[k]) !=
                                    names.begin() + static_cast<long>(k)
                              : !seen.insert(names[k]).second;
    if (repeated) throw HostError("The field name '" + names[k] + "' is repeated.");
  }
  if (values.size() != a->count() * names.size())
    throw HostError(std::to_string(values.size()) + " values for " + std::to_string(a->count()) + " elements of " +
                    std::to_string(names.size()) + " fields.");
  for (ArrayPtr &value : values)
    if (!value) value = make_double(0, 0);
  detail::ArrayExtra &x = a->x();
  x.field_names = names;
  x.children.reserve(values.size());
  for (ArrayPtr &value : values) {
    vxArray *child = value.release();
    child->owner = detail::Owner::Parent;
    x.children.push_back(child);
  }
  return a;
}

ArrayPtr make_sparse(const vxArray *full) {
  if (!has_bytes(full->class_id) || full->class_id == ClassId::Char || full->dims.size() != 2)
    throw HostError("sparse: expected a numeric or logical matrix.");
  ArrayPtr a = own(detail::new_array(ClassId::Double, full->dims.vector()));
  a->bytes.clear();
  a->sparse = true;
  std::size_t r = full->dims[0], c = full->dims[1];
  a->x().sparse_parts = std::make_unique<detail::SparseParts>();
  detail::SparseParts &parts = *a->x().sparse_parts;
  parts.starts.push_back(0);
  for (std::size_t j = 0; j < c; ++j) {
    for (std::size_t i = 0; i < r; ++i) {
      double x = element(full, j * r + i);
      if (x != 0.0) {
        parts.values.push_back(x);
        parts.rows.push_back(i);
      }
    }
    parts.starts.push_back(parts.values.size());
  }
  return a;
}

ArrayPtr convert(const vxArray *a, ClassId target) {
  if (!has_bytes(a->class_id) || !has_bytes(target))
    throw HostError(std::string("Conversion to ") + class_name(target) + " from " +
                    class_name(a->class_id) + " is not possible.");
  ArrayPtr out = make_numeric(target, a->dims.vector());
  if (target == a->class_id && !a->sparse) {
    out->bytes = a->bytes;
    return out;
  }
  // Integers go straight to the target, not through a double, which holds whole numbers
  // exactly only up to 2^53.
  if (!a->sparse && convert_integers(a, out.get())) return out;
  for (std::size_t i = 0; i < a->count(); ++i)
    store_element(target, out->bytes.data(), i, element(a, i));
  return out;
}

ArrayPtr copy(const vxArray *a) {
  auto shallow = [](const vxArray *src) {
    auto *dst = new vxArray;
    dst->class_id = src->class_id;
    dst->sparse = src->sparse;
    dst->dims = src->dims;
    dst->bytes = src->bytes;
    if (src->extra) { // the links of the plug-in's arrays stay behind
      const detail::ArrayExtra &from = *src->extra;
      detail::ArrayExtra &to = dst->x();
      if (from.sparse_parts)
        to.sparse_parts = std::make_unique<detail::SparseParts>(*from.sparse_parts);
      to.field_names = from.field_names;
      to.children.assign(from.children.size(), nullptr);
    }
    return dst;
  };
  ArrayPtr root = own(shallow(a));
  // (source, copy) pairs whose children still have to be copied.
  std::vector<std::pair<const vxArray *, vxArray *>> pending{{a, root.get()}};
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    for (std::size_t k = 0; k < src->cx().children.size(); ++k) {
      vxArray *child = shallow(src->cx().children[k]);
      child->owner = detail::Owner::Parent;
      dst->x().children[k] = child;
      pending.emplace_back(src->cx().children[k], child);
    }
  }
  return root;
}

ClassId class_of(const vxArray *a) { return a->class_id; }
bool is_sparse(const vxArray *a) { return a->sparse; }
Dims dims(const vxArray *a) { return a->dims.vector(); }
std::size_t rows(const vxArray *a) { return a->dims[0]; }
std::size_t cols(const vxArray *a) {
  std::size_t n = 1;
  for (std::size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
  return n;
}
std::size_t numel(const vxArray *a) { return a->count(); }
bool is_empty(const vxArray *a) { return a->count() == 0; }

std::string size_text(const vxArray *a) {
  std::string s;
  for (std::size_t k = 0; k < a->dims.size(); ++k) {
    if (k) s += 'x';
    s += std::to_string(a->dims[k]);
  }
  return s;
}

double element(const vxArray *a, std::size_t i) {
  if (!has_bytes(a->class_id))
    throw HostError(std::string("Expected a numeric, logical or char array, not ") +
                    class_name(a->class_id) + ".");
  check_index(a, i);
  if (a->sparse) {
    std::size_t r = a->dims[0];
    std::size_t row = i % r, col = i / r;
    const detail::SparseParts &parts = *a->cx().sparse_parts;
    auto first = parts.rows.begin() + static_cast<std::ptrdiff_t>(parts.starts[col]);
    auto last = parts.rows.begin() + static_cast<std::ptrdiff_t>(parts.starts[col + 1]);
    auto it = std::lower_bound(first, last, row);
    if (it == last || *it != row) return 0.0;
    return parts.values[static_cast<std::size_t>(it - parts.rows.begin())];
  }
  return load_element(a->class_id, a->bytes.data(), i);
}

void set_element(vxArray *a, std::size_t i, double x) {
  if (!has_bytes(a->class_id) || a->sparse)
    throw HostError("set_element: expected a full numeric, logical or char array.");
  check_index(a, i);
  store_element(a->class_id, a->bytes.data(), i, x);
}

void *data(vxArray *a) { return a->bytes.empty() ? nullptr : a->bytes.data(); }
const void *data(const vxArray *a) { return a->bytes.empty() ? nullptr : a->bytes.data(); }

namespace {
const detail::SparseParts &sparse_parts_of(const vxArray *a) {
  static const detail::SparseParts none;
  return a->cx().sparse_parts ? *a->cx().sparse_parts : none;
}
} // namespace

const std::vector<double> &sparse_values(const vxArray *a) { return sparse_parts_of(a).values; }
const std::vector<std::size_t> &sparse_rows(const vxArray *a) { return sparse_parts_of(a).rows; }
const std::vector<std::size_t> &sparse_column_starts(const vxArray *a) {
  return sparse_parts_of(a).starts;
}

std::string text(const vxArray *a) {
  if (a->class_id != ClassId::Char) return {};
  return std::string(reinterpret_cast<const char *>(a->bytes.data()), a->bytes.size());
}

vxArray *cell(const vxArray *a, std::size_t i) {
  if (a->class_id != ClassId::Cell || i >= a->count()) return nullptr;
  return a->cx().children[i];
}

void set_cell(vxArray *a, std::size_t i, ArrayPtr value) {
  if (a->class_id != ClassId::Cell) throw HostError("set_cell: not a cell array.");
  check_index(a, i);
  adopt_child(a->x().children[i], std::move(value));
}

std::size_t field_count(const vxArray *a) {
  return a->class_id == ClassId::Struct ? a->cx().field_names.size() : 0;
}

const std::string &field_name(const vxArray *a, std::size_t k) {
  check_struct(a);
  if (k >= a->cx().field_names.size()) throw HostError("field_name: no such field.");
  return a->cx().field_names[k];
}

namespace {

void index_field(detail::FieldTable &t, const std::vector<std::string> &names, std::size_t k) {
  std::size_t mask = t.slots.size() - 1;
  for (std::size_t s = std::hash<std::string_view>{}(names[k]) & mask;; s = (s + 1) & mask) {
    std::uint32_t entry = t.slots[s];
    if (entry == 0) {
      t.slots[s] = static_cast<std::uint32_t>(k + 1);
      return;
    }
    if (names[entry - 1] == names[k]) return; // a duplicate: the first one is found
  }
}

// The table of a, brought up to date with its names.
const detail::FieldTable &field_table(const vxArray *a) {
  const std::vector<std::string> &names = a->cx().field_names;
  std::unique_ptr<detail::FieldTable> &t = a->cx().field_table;
  if (!t) t = std::make_unique<detail::FieldTable>();
  bool rebuild = t->names != names.data() || t->covered > names.size() ||
                 t->slots.size() < 2 * names.size();
  if (rebuild) {
    t->slots.assign(std::bit_ceil(4 * names.size()), 0);
    t->covered = 0;
    t->names = names.data();
  }
  for (; t->covered < names.size(); ++t->covered) index_field(*t, names, t->covered);
  return *t;
}

[[gnu::noinline]] long indexed_field_index(const vxArray *a, std::string_view name) {
  const std::vector<std::string> &names = a->cx().field_names;
  const detail::FieldTable &t = field_table(a);
  std::size_t mask = t.slots.size() - 1;
  for (std::size_t s = std::hash<std::string_view>{}(name) & mask;; s = (s + 1) & mask) {
    std::uint32_t entry = t.slots[s];
    if (entry == 0) return -1;
    if (names[entry - 1] == name) return static_cast<long>(entry - 1);
  }
}

} // namespace

long field_index(const vxArray *a, std::string_view name) {
  if (a->class_id != ClassId::Struct) return -1;
  const std::vector<std::string> &names = a->cx().field_names;
  if (names.size() < kIndexedFrom) {
    const std::size_t n = name.size();
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string &f = names[k];
      if (f.size() != n) continue;
      // Field names are short: a plain loop beats a call to memcmp.
      std::size_t c = 0;
      while (c < n && f[c] == name[c]) ++c;
      if (c == n) return static_cast<long>(k);
    }
    return -1;
  }
  return indexed_field_index(a, name);
}

std::size_t add_field(vxArray *a, std::string_view name) {
  check_struct(a);
  long existing = field_index(a, name);
  if (existing >= 0) return static_cast<std::size_t>(existing);
  std::size_t old_fields = a->x().field_names.size();
  std::vector<vxArray *> children;
  children.reserve(a->count() * (old_fields + 1));
  for (std::size_t e = 0; e < a->count(); ++e) {
    for (std::size_t k = 0; k < old_fields; ++k) children.push_back(a->x().children[e * old_fields + k]);
    vxArray *empty = detail::new_array(ClassId::Double, 0, 0);
    empty->owner = detail::Owner::Parent;
    children.push_back(empty);
  }
  a->x().children = std::move(children);
  a->x().field_names.emplace_back(name);
  return old_fields;
}

vxArray *detail::field_at(const vxArray *a, std::size_t i, std::string_view name) {
  long k = field_index(a, name);
  if (k < 0 || i >= a->count()) return nullptr;
  return a->cx().children[i * a->cx().field_names.size() + static_cast<std::size_t>(k)];
}

vxArray *detail::field_at_text(const vxArray *a, std::size_t i, const char *name) {
  if (a->class_id != ClassId::Struct) return nullptr;
  const detail::ArrayExtra &x = a->cx();
  const std::vector<std::string> &names = x.field_names;
  if (names.size() >= kIndexedFrom) return field_at(a, i, name);
  // Compared in place, without measuring the name first: most names differ from the
  // first character on.
  const char first = name[0];
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string &f = names[k];
    const std::size_t n = f.size();
    if (n == 0 ? first != '\0' : f[0] != first) continue;
    std::size_t c = n == 0 ? 0 : 1;
    while (c < n && name[c] != '\0' && f[c] == name[c]) ++c;
    if (c == n && name[n] == '\0') {
      if (i >= a->count()) return nullptr;
      return x.children[i * names.size() + k];
    }
  }
  return nullptr;
}

vxArray *field(const vxArray *a, std::size_t i, std::string_view name) {
  return detail::field_at(a, i, name);
}

void set_field(vxArray *a, std::size_t i, std::string_view name, ArrayPtr value) {
  check_struct(a);
  check_index(a, i);
  std::size_t k = add_field(a, name);
  adopt_child(a->x().children[i * a->x().field_names.size() + k], std::move(value));
}

vxArray *field_at_index(const vxArray *a, std::size_t i, std::size_t k) {
  if (a->class_id != ClassId::Struct) return nullptr;
  const std::size_t fields = a->cx().field_names.size();
  if (k >= fields || i >= a->count()) return nullptr;
  return a->cx().children[i * fields + k];
}

void set_field_at_index(vxArray *a, std::size_t i, std::size_t k, ArrayPtr value) {
  check_struct(a);
  check_index(a, i);
  const std::size_t fields = a->cx().field_names.size();
  if (k >= fields)
    throw HostError("Field number " + std::to_string(k + 1) + " is outside the structure's " +
                    std::to_string(fields) + " fields.");
  adopt_child(a->x().children[i * fields + k], std::move(value));
}

ArrayPtr take_elements(vxArray *a, const std::vector<std::size_t> &order) {
  check_struct(a);
  std::vector<bool> taken(a->count(), false);
  for (const std::size_t i : order) {
    check_index(a, i);
    if (taken[i]) throw HostError("Element " + std::to_string(i + 1) + " is taken twice.");
    taken[i] = true;
  }
  const std::vector<std::string> names = a->cx().field_names;
  const std::size_t fields = names.size();
  ArrayPtr out = make_struct({1, order.size()}, names);
  if (fields == 0) return out;
  std::vector<vxArray *> &to = out->x().children, &from = a->x().children;
  // The records are swapped: what `a` gets back are the new array's empty fields.
  for (std::size_t j = 0; j < order.size(); ++j)
    for (std::size_t k = 0; k < fields; ++k) std::swap(to[j * fields + k], from[order[j] * fields + k]);
  return out;
}

} // namespace vorlan
