// The host's array model, as seen by embedders (C++). The plug-in sees the same arrays
// only through host/vx.h.
//
// Every array has a class, a size of two or more dimensions and column-major elements.
// Cells and structure fields always hold an array (an empty 0x0 double when not set).
#ifndef VORLAN_ARRAY_H
#define VORLAN_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/vx.h"

namespace vorlan {

enum class ClassId : std::uint8_t {
  Double,
  Single,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Logical,
  Char,
  Cell,
  Struct,
};

/// The class's name as the host writes it: "double", "int8", "logical", "struct" ...
const char *class_name(ClassId id);

/// True for double, single and the eight integer classes.
bool is_numeric_class(ClassId id);
/// True for the eight integer classes.
bool is_integer_class(ClassId id);

/// Destroys an array that C++ code owns, with everything it holds.
struct ArrayDeleter {
  void operator()(vxArray *a) const noexcept;
};
/// An array owned by C++ code. Handing it to a cell or field moves the ownership there.
using ArrayPtr = std::unique_ptr<vxArray, ArrayDeleter>;

using Dims = std::vector<std::size_t>;

// Creation. Every array comes back owned by the caller. Sizes with fewer than two
// dimensions are padded with 1s; trailing 1s beyond the second are dropped.

/// A numeric, logical or char array of the given size, all elements zero. Sparse
/// arrays come from `make_sparse`.
ArrayPtr make_numeric(ClassId id, Dims dims);
/// A rows x cols double matrix of zeros.
ArrayPtr make_double(std::size_t rows, std::size_t cols);
/// A 1x1 double.
ArrayPtr make_scalar(double x);
/// A 1x1 logical.
ArrayPtr make_logical(bool x);
/// A 1xN char array holding the text; the empty text gives the 0x0 char array.
ArrayPtr make_string(std::string_view text);
/// A cell array of the given size; every cell holds a 0x0 double.
ArrayPtr make_cell(Dims dims);
/// A structure array of the given size with the given fields, in that order; every
/// field of every element holds a 0x0 double. Duplicate names are kept once.
ArrayPtr make_struct(Dims dims, const std::vector<std::string> &field_names = {});
/// A structure array of the fields, whose children are `values`, element-major (element
/// i's fields together), taken over; a null value is 0x0. The same as make_struct and
/// set_field_at_index for each, without making the empty children first. Throws
/// HostError for repeated names or a number of values other than elements * fields.
ArrayPtr make_struct_of(Dims dims, const std::vector<std::string> &field_names, std::vector<ArrayPtr> values);
/// A sparse double copy of a full numeric or logical matrix (two dimensions).
/// Throws HostError for other arrays.
ArrayPtr make_sparse(const vxArray *full);
/// A copy of a numeric, logical or char array converted to another numeric, logical or
/// char class: reals to integers round to nearest (halves away from zero) and saturate,
/// NaN becomes 0; integers to integers are exact, saturated at the target's range; to
/// logical, non-zero is true (NaN is an error). Throws HostError for cells, structures
/// and other targets. Sparse input gives full output.
ArrayPtr convert(const vxArray *a, ClassId target);
/// A deep copy.
ArrayPtr copy(const vxArray *a);

// Queries.
ClassId class_of(const vxArray *a);
bool is_sparse(const vxArray *a);
Dims dims(const vxArray *a);
std::size_t rows(const vxArray *a);
std::size_t cols(const vxArray *a);
std::size_t numel(const vxArray *a);
bool is_empty(const vxArray *a);
/// "1x3", "0x0", "2x3x4".
std::string size_text(const vxArray *a);

// Elements of numeric, logical and char arrays (sparse included), by linear index.
/// Element i as a real. Throws HostError for cells, structures and i out of range.
double element(const vxArray *a, std::size_t i);
/// Sets element i from a real, converted to the array's class as `convert` does.
/// Throws HostError for sparse arrays, cells, structures and i out of range.
void set_element(vxArray *a, std::size_t i, double x);
/// The raw column-major element storage of a full numeric, logical or char array
/// (element size by class: 8 for double, 4 for single, 1 for logical and char ...).
void *data(vxArray *a);
const void *data(const vxArray *a);
/// Bytes per element of a full array of this class (0 for cells and structures).
std::size_t element_size(ClassId id);

// Sparse storage (compressed columns): nonzeros, their row indices, and column starts
// (cols + 1 entries).
const std::vector<double> &sparse_values(const vxArray *a);
const std::vector<std::size_t> &sparse_rows(const vxArray *a);
const std::vector<std::size_t> &sparse_column_starts(const vxArray *a);

/// The characters of a char array in linear order.
std::string text(const vxArray *a);

// Cells.
/// Cell i, or nullptr when a is not a cell array or i is out of range.
vxArray *cell(const vxArray *a, std::size_t i);
/// Replaces cell i with `value`, taking it over. Throws HostError when a is not a cell
/// array or i is out of range.
void set_cell(vxArray *a, std::size_t i, ArrayPtr value);

// Structures.
std::size_t field_count(const vxArray *a);
const std::string &field_name(const vxArray *a, std::size_t k);
/// Position of the field, or -1.
long field_index(const vxArray *a, std::string_view name);
/// Adds a field (holding 0x0 doubles) at the end unless it exists; returns its position.
std::size_t add_field(vxArray *a, std::string_view name);
/// Field `name` of element i, or nullptr (no such field, i out of range, not a struct).
vxArray *field(const vxArray *a, std::size_t i, std::string_view name);
/// Sets field `name` of element i, adding the field when it is new, taking `value` over.
void set_field(vxArray *a, std::size_t i, std::string_view name, ArrayPtr value);
/// Field number k (numbered as field_name numbers them) of element i, or nullptr (k or i
/// out of range, not a struct): a walk over every field without looking names up.
vxArray *field_at_index(const vxArray *a, std::size_t i, std::size_t k);
/// Sets field number k of element i, taking `value` over. Throws HostError when a is not
/// a structure or i or k is out of range.
void set_field_at_index(vxArray *a, std::size_t i, std::size_t k, ArrayPtr value);
/// A 1xN structure array, with a's fields, of the elements of a numbered in `order`
/// (each at most once), taken out of a rather than copied: those elements of a are left
/// holding 0x0 doubles. Throws HostError when a is not a structure, a number is out of
/// range or one is there twice.
ArrayPtr take_elements(vxArray *a, const std::vector<std::size_t> &order);

} // namespace vorlan

#endif
