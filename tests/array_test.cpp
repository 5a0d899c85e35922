// The array model, through the C++ API and through host/vx.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "host/kz.h"
#include "host/vx.h"
#include "vorlan/vorlan.h"

namespace {
// Allocations through operator new are counted while `gCounting` is set.
std::atomic<bool> gCounting{false};
// Counts requests, not bytes, and is not lowered by delete. A test that reads it sets it to zero
// before it switches gCounting on.
std::atomic<std::size_t> gCounted{0};
} // namespace

// The ordinary forms of operator new and delete, over malloc, counted. (The aligned forms,
// which array records use, stay the library's; they are paired among themselves.) Not
// inlined, so that the compiler does not take the malloc and free inside for a mismatch.
[[gnu::noinline]] void *operator new(std::size_t size) {
  // The count goes up before malloc is tried, so a request that fails is counted too.
  if (gCounting.load(std::memory_order_relaxed)) gCounted.fetch_add(1);
  // malloc(0) may answer null, which would be taken for exhausted memory here, while operator new
  // must give a real pointer for size zero. One byte is asked for instead.
  if (void *p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the single form, so an array request is counted there, and once.
[[gnu::noinline]] void *operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  // Calling the throwing form keeps the counting in one place. The exception has to be caught
  // here, because leaving a noexcept function with it would end the program.
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
[[gnu::noinline]] void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept {
  return ::operator new(size, t);
}
// The memory came from malloc above, so each replaced delete has to hand it to free. Replacing new
// alone would pair malloc with the library's delete.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p) noexcept { std::free(p); }
// The compiler may choose the sized forms where it knows the size. free needs no size, so it is
// dropped.
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// Called when a constructor throws inside a new (std::nothrow) expression, so it has to match the
// nothrow new above.
[[gnu::noinline]] void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void *p, const std::nothrow_t &) noexcept {
  std::free(p);
}

namespace {

using vorlan::ArrayPtr;
using vorlan::ClassId;

// One dimension, {3}, is padded to 3x1, and {2, 3, 1, 1} loses its trailing ones but keeps at
// least two dimensions.
TEST(array_test, sizes_are_padded_to_two_dimensions_and_trailing_ones_dropped) {
  EXPECT_EQ(vorlan::size_text(vorlan::make_numeric(ClassId::Double, {3}).get()), "3x1");
  EXPECT_EQ(vorlan::size_text(vorlan::make_numeric(ClassId::Int8, {2, 3, 1, 1}).get()), "2x3");
  ArrayPtr cube = vorlan::make_numeric(ClassId::Single, {2, 3, 4});
  EXPECT_EQ(vorlan::size_text(cube.get()), "2x3x4");
  EXPECT_EQ(vorlan::numel(cube.get()), 24u);
  // The columns of an array with more than two dimensions are the product of the dimensions after
  // the first: 3 * 4 = 12.
  EXPECT_EQ(vorlan::cols(cube.get()), 12u);
  // One zero dimension makes the array empty, whatever the other is. The temporary array lives
  // until the full expression ends, so its raw pointer serves this call but must not be kept.
  EXPECT_TRUE(vxIsEmpty(vorlan::make_cell({0, 5}).get()));
  // An empty text has no rows either: 0x0, not 1x0.
  EXPECT_EQ(vorlan::size_text(vorlan::make_string("").get()), "0x0");
  EXPECT_EQ(vorlan::size_text(vorlan::make_string("abc").get()), "1x3");
}

// Logical and char arrays are made by make_numeric too, yet vxIsNumeric denies both; the table
// pins the four answers class by class.
TEST(array_test, class_tests_answer_for_every_class) {
  struct Case {
    ClassId id;
    bool numeric, logical, is_char, is_double;
  };
  const Case cases[] = {
      {ClassId::Double, true, false, false, true},  {ClassId::Single, true, false, false, false},
      {ClassId::Int8, true, false, false, false},   {ClassId::UInt64, true, false, false, false},
      {ClassId::Logical, false, true, false, false}, {ClassId::Char, false, false, true, false},
  };
  for (const Case &c : cases) {
    ArrayPtr a = vorlan::make_numeric(c.id, {1, 1});
    // Names the class in a failure message, since the loop runs the same expectations on the same
    // lines for every row.
    SCOPED_TRACE(vorlan::class_name(c.id));
    EXPECT_EQ(vxIsNumeric(a.get()), c.numeric);
    EXPECT_EQ(vxIsLogical(a.get()), c.logical);
    EXPECT_EQ(vxIsChar(a.get()), c.is_char);
    EXPECT_EQ(vxIsDouble(a.get()), c.is_double);
    EXPECT_FALSE(vxIsCell(a.get()) || vxIsStruct(a.get()) || vxIsSparse(a.get()));
  }
  // Being sparse is a way of storing, not a class of its own: the array answers yes to numeric,
  // double and sparse at once.
  ArrayPtr sparse = vorlan::make_sparse(vorlan::make_scalar(2).get());
  EXPECT_TRUE(vxIsNumeric(sparse.get()) && vxIsDouble(sparse.get()) && vxIsSparse(sparse.get()));
  EXPECT_TRUE(vxIsCell(vorlan::make_cell({1, 1}).get()));
  EXPECT_TRUE(vxIsStruct(vorlan::make_struct({1, 1}).get()));
}

// The result is a double whatever the class: true reads as 1 and 'A' as its character code 65.
TEST(array_test, get_scalar_reads_the_first_element_of_any_numeric_logical_or_char_array) {
  // The second element stays 0, so reading the wrong one would show.
  ArrayPtr i16 = vorlan::make_numeric(ClassId::Int16, {1, 2});
  vorlan::set_element(i16.get(), 0, -7);
  EXPECT_EQ(vxGetScalar(i16.get()), -7.0);
  EXPECT_EQ(vxGetScalar(vorlan::make_logical(true).get()), 1.0);
  EXPECT_EQ(vxGetScalar(vorlan::make_string("A").get()), 65.0);
  // An array without elements yields 0 and no error, so a caller who must tell it from a real 0
  // has to test for emptiness first.
  EXPECT_EQ(vxGetScalar(vorlan::make_double(0, 0).get()), 0.0);
  ArrayPtr m = vorlan::make_double(2, 2);
  vorlan::set_element(m.get(), 0, 2.5);
  EXPECT_EQ(vxGetScalar(vorlan::make_sparse(m.get()).get()), 2.5);
}

// Halves round away from zero (2.5 to 3, -2.5 to -3), values outside the class stop at its limits
// (300 to 127, -300 to -128), and NaN becomes 0. For UInt64 the lower limit is 0, so -2.5 gives 0
// while 300 fits.
TEST(array_test, conversion_rounds_and_saturates_into_integer_classes) {
  ArrayPtr values = vorlan::make_double(1, 6);
  const double in[] = {2.5, -2.5, 300, -300, std::nan(""), 1e300};
  for (int k = 0; k < 6; ++k) vorlan::set_element(values.get(), k, in[k]);
  ArrayPtr i8 = vorlan::convert(values.get(), ClassId::Int8);
  const double expected_i8[] = {3, -3, 127, -128, 0, 127};
  ArrayPtr u64 = vorlan::convert(values.get(), ClassId::UInt64);
  // The largest UInt64 has no exact double; the literal and the element read back both become the
  // nearest one, 2 to the power 64, and so compare equal.
  const double expected_u64[] = {3, 0, 300, 0, 0, 18446744073709551615.0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(vorlan::element(i8.get(), k), expected_i8[k]) << k;
    EXPECT_EQ(vorlan::element(u64.get(), k), expected_u64[k]) << k;
  }
  // Logical conversion asks whether the value is zero and does not round or saturate: -0.5 is
  // true, though a negative value ends as 0 in UInt64 above.
  ArrayPtr small = vorlan::make_scalar(-0.5);
  EXPECT_EQ(vorlan::element(vorlan::convert(small.get(), ClassId::Logical).get(), 0), 1.0)
      << "non-zero is true";
  // A single NaN, element 4 of the six, refuses the whole conversion, whereas the integer classes
  // take it as 0.
  EXPECT_THROW(vorlan::convert(values.get(), ClassId::Logical).get(), vorlan::HostError)
      << "NaN has no logical value";
  EXPECT_THROW(vorlan::convert(vorlan::make_cell({1, 1}).get(), ClassId::Double),
               vorlan::HostError);
}

// Subscripts count from 0. In a 2x3 array, row 1 and column 2 give 1 + 2 * 2 = 5, the last
// element.
TEST(array_test, data_is_column_major_and_subscripts_follow_it) {
  ArrayPtr m = vorlan::make_double(2, 3);
  double *pr = vxGetPr(m.get());
  for (int k = 0; k < 6; ++k) pr[k] = k;
  const size_t row1_col2[] = {1, 2};
  EXPECT_EQ(vxCalcSingleSubscript(m.get(), 2, row1_col2), 5u);
  // The third subscript is weighted by 2 * 3 = 6, which is one past the last element. The result
  // is plain arithmetic and not a promise that the element exists, so callers check the range
  // themselves.
  const size_t third_dim[] = {0, 0, 1};
  EXPECT_EQ(vxCalcSingleSubscript(m.get(), 3, third_dim), 6u) << "beyond the last dimension";
  EXPECT_EQ(vorlan::element(m.get(), 5), 5.0);
  // The typed accessors answer null for another class and convert nothing: vxGetLogicals for a
  // double array, vxGetPr for a single one.
  EXPECT_EQ(vxGetLogicals(m.get()), nullptr);
  EXPECT_EQ(vxGetPr(vorlan::make_numeric(ClassId::Single, {1, 1}).get()), nullptr);
  ArrayPtr flags = vorlan::make_numeric(ClassId::Logical, {1, 2});
  // The pointer leads to the array's own data, so a write through it is seen by element().
  vxGetLogicals(flags.get())[1] = 1;
  EXPECT_EQ(vorlan::element(flags.get(), 1), 1.0);
  EXPECT_FALSE(vxIsLogicalScalarTrue(flags.get())) << "two elements";
  EXPECT_TRUE(vxIsLogicalScalarTrue(vorlan::make_logical(true).get()));
}

// The matrix is [0 4; 3 0]. Column k's values lie from starts[k] up to starts[k + 1], so {0, 1, 2}
// gives one value to each column, and the last entry is the number of nonzeros.
TEST(array_test, sparse_arrays_keep_their_nonzeros_by_column) {
  ArrayPtr m = vorlan::make_double(2, 2);
  vorlan::set_element(m.get(), 1, 3); // (2,1)
  vorlan::set_element(m.get(), 2, 4); // (1,2)
  ArrayPtr s = vorlan::make_sparse(m.get());
  EXPECT_EQ(vorlan::sparse_values(s.get()), (std::vector<double>{3, 4}));
  EXPECT_EQ(vorlan::sparse_column_starts(s.get()), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(vxGetPr(s.get())[0], 3.0) << "the nonzeros";
  // element() takes the position in the full matrix, and the zeros that are not stored still read
  // as 0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(vorlan::element(s.get(), k), vorlan::element(m.get(), k));
  // A sparse array refuses writes by position; change the full array and make a sparse one from it
  // again.
  EXPECT_THROW(vorlan::set_element(s.get(), 0, 1), vorlan::HostError);
}

TEST(array_test, cells_hold_empty_doubles_until_set_and_own_what_they_are_given) {
  ArrayPtr c = vorlan::make_cell({2, 2});
  // Index 3 was not set by anyone, yet holds an array and not null, so readers need no null test
  // for cells within range.
  EXPECT_TRUE(vxIsDouble(vxGetCell(c.get(), 3)) && vxIsEmpty(vxGetCell(c.get(), 3)));
  vorlan::set_cell(c.get(), 1, vorlan::make_string("b"));
  EXPECT_EQ(vorlan::text(vxGetCell(c.get(), 1)), "b");
  // Four cells end at index 3. Reading outside, or from something that is not a cell array, gives
  // null; writing outside throws, so that the given array is not silently lost.
  EXPECT_EQ(vxGetCell(c.get(), 4), nullptr);
  EXPECT_EQ(vxGetCell(vorlan::make_double(1, 1).get(), 0), nullptr);
  EXPECT_THROW(vorlan::set_cell(c.get(), 9, nullptr), vorlan::HostError);
}

TEST(array_test, structures_keep_field_order_and_answer_null_for_missing_fields) {
  // The second "b" is dropped and the first keeps its place, which leaves b as field 0 and a as
  // field 1.
  ArrayPtr s = vorlan::make_struct({1, 2}, {"b", "a", "b"});
  ASSERT_EQ(vorlan::field_count(s.get()), 2u);
  EXPECT_EQ(vorlan::field_name(s.get(), 0), "b");
  // Setting by name adds a field that is not there yet, at the end and for both elements at once.
  vorlan::set_field(s.get(), 1, "c", vorlan::make_scalar(5));
  EXPECT_EQ(vorlan::field_name(s.get(), 2), "c");
  EXPECT_EQ(vxGetScalar(vxGetField(s.get(), 1, "c")), 5.0);
  EXPECT_TRUE(vxIsEmpty(vxGetField(s.get(), 0, "c"))) << "new fields hold [] elsewhere";
  EXPECT_EQ(vxGetField(s.get(), 0, "missing"), nullptr);
  EXPECT_EQ(vxGetField(s.get(), 2, "a"), nullptr) << "index past the end";
  EXPECT_EQ(vxGetField(vorlan::make_cell({1, 1}).get(), 0, "a"), nullptr);

  // By number, as field_name numbers them: the same arrays, nothing out of range.
  EXPECT_EQ(vorlan::field_at_index(s.get(), 1, 2), vxGetField(s.get(), 1, "c"));
  EXPECT_EQ(vorlan::field_at_index(s.get(), 0, 1), vxGetField(s.get(), 0, "a"));
  EXPECT_EQ(vorlan::field_at_index(s.get(), 0, 3), nullptr);
  EXPECT_EQ(vorlan::field_at_index(s.get(), 2, 0), nullptr);
  EXPECT_EQ(vorlan::field_at_index(vorlan::make_cell({1, 1}).get(), 0, 0), nullptr);
  // Field number 1 is "a", so the value has to be readable by that name, and the number of fields
  // stays at 3.
  vorlan::set_field_at_index(s.get(), 0, 1, vorlan::make_string("x"));
  EXPECT_EQ(vorlan::text(vxGetField(s.get(), 0, "a")), "x");
  EXPECT_EQ(vorlan::field_count(s.get()), 3u);
  // By number no field can be added: 3 is one past the last, and there is no name to give a new
  // one. Setting by name is the way to add.
  EXPECT_THROW(vorlan::set_field_at_index(s.get(), 0, 3, nullptr), vorlan::HostError);
  EXPECT_THROW(vorlan::set_field_at_index(s.get(), 2, 0, nullptr), vorlan::HostError);

  // Many names: repeated ones are still kept once, the first time they come.
  auto name = [](int k) { return std::string("f").append(std::to_string(k)); };
  std::vector<std::string> many;
  // Sixty names are f0 to f39 followed by f0 to f19 again, so 40 are left, in their first order.
  for (int k = 0; k < 60; ++k) many.push_back(name(k % 40));
  ArrayPtr wide = vorlan::make_struct({1, 1}, many);
  ASSERT_EQ(vorlan::field_count(wide.get()), 40u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(vorlan::field_name(wide.get(), k), name(k));
}

// vxGetField matches a C text against the names exactly: prefixes, extensions, the empty
// name and names holding a NUL never match another name, with few fields and many.
TEST(array_test, field_lookup_by_c_text_matches_whole_names_only) {
  // The length has to be given: without it the string would end at the NUL and be just "hi".
  const std::string with_nul("hi\0t", 4);
  // Gives 6 fields, then 26, so that lookup is tried on a short and on a longer list of names.
  for (std::size_t extra : {std::size_t{0}, std::size_t{20}}) {
    std::vector<std::string> names = {"hit", "h", "hits", "", with_nul, "total"};
    for (std::size_t k = 0; k < extra; ++k) names.push_back("filler" + std::to_string(k));
    ArrayPtr s = vorlan::make_struct({1, 1}, names);
    // Each field holds its own position, so the value found tells which name was matched.
    for (std::size_t k = 0; k < names.size(); ++k)
      vorlan::set_field(s.get(), 0, names[k], vorlan::make_scalar(static_cast<double>(k)));
    struct Case {
      const char *name;
      double found; // -1: no such field
    };
    // "hi" is the telling probe: it is what the name with the NUL looks like when read as a C
    // text, so a comparison that stops at the NUL would wrongly find field 4.
    for (const Case &c : {Case{"hit", 0}, Case{"h", 1}, Case{"hits", 2}, Case{"", 3},
                          Case{"hi", -1}, Case{"hitss", -1}, Case{"total", 5}, Case{"tota", -1},
                          Case{"totals", -1}, Case{"x", -1}}) {
      const vxArray *f = vxGetField(s.get(), 0, c.name);
      if (c.found < 0) EXPECT_EQ(f, nullptr) << '"' << c.name << "\" of " << names.size();
      else EXPECT_EQ(vxGetScalar(f), c.found) << '"' << c.name << "\" of " << names.size();
    }
    // The lookup by std::string carries the length and does reach the name with the NUL.
    EXPECT_EQ(vxGetScalar(vorlan::field(s.get(), 0, with_nul)), 4.0);
  }
}

TEST(array_test, copy_is_deep) {
  ArrayPtr s = vorlan::make_struct({1, 1});
  ArrayPtr list = vorlan::make_cell({1, 1});
  vorlan::set_cell(list.get(), 0, vorlan::make_string("x"));
  // The list now belongs to the structure and the local pointer is given up, so the change below
  // goes through vxGetField.
  vorlan::set_field(s.get(), 0, "list", std::move(list));
  ArrayPtr c = vorlan::copy(s.get());
  // The change is made two levels down and after the copy, so a copy that shared the inner cell
  // array would show "changed".
  vorlan::set_cell(vxGetField(s.get(), 0, "list"), 0, vorlan::make_string("changed"));
  EXPECT_EQ(vorlan::text(vxGetCell(vxGetField(c.get(), 0, "list"), 0)), "x");
}

// Contents and dimensions are kept inside the record when small, on the heap when not,
// and in mapped pages from 32 MB: every kind reads, copies and converts alike.
TEST(array_test, small_large_and_mapped_contents_read_and_copy_alike) {
  // 16 and 17 lie on both sides of the limit for texts kept inside the record, and 40 << 20
  // characters are beyond the 32 MB limit.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17},
                             std::size_t{40} << 20}) {
    std::string s(length, 'x');
    // A different last character shows a copy that loses its end. back() on an empty string is
    // undefined, hence the test.
    if (length) s.back() = 'y';
    ArrayPtr a = vorlan::make_string(s);
    EXPECT_EQ(vorlan::numel(a.get()), length);
    EXPECT_EQ(vorlan::text(a.get()), s) << length;
    EXPECT_EQ(vorlan::text(vorlan::copy(a.get()).get()), s) << length;
  }
  struct Case {
    vorlan::Dims dims;
    std::size_t count;
  };
  // The last case has 4096 * 1100 = 4505600 doubles, 36044800 bytes, above 32 MB (33554432). Its
  // conversion to Single needs half, 18022400 bytes, so source and result are of different storage
  // kinds.
  for (const Case &c : {Case{{1, 2}, 2}, Case{{3, 3}, 9}, Case{{2, 3, 4}, 24},
                        Case{{4096, 1100}, 4096 * 1100}}) {
    ArrayPtr m = vorlan::make_numeric(ClassId::Double, c.dims);
    // Stops here on a wrong count, since the lines below read and write the last element.
    ASSERT_EQ(vorlan::numel(m.get()), c.count);
    EXPECT_EQ(vorlan::dims(m.get()), c.dims);
    EXPECT_EQ(vorlan::element(m.get(), 0), 0.0);
    EXPECT_EQ(vorlan::element(m.get(), c.count - 1), 0.0) << "new arrays are zeroed";
    vorlan::set_element(m.get(), c.count - 1, 7);
    ArrayPtr twin = vorlan::copy(m.get());
    ArrayPtr single = vorlan::convert(m.get(), ClassId::Single);
    EXPECT_EQ(vorlan::dims(twin.get()), c.dims);
    EXPECT_EQ(vorlan::element(twin.get(), c.count - 1), 7);
    EXPECT_EQ(vorlan::element(single.get(), c.count - 1), 7);
  }
}

// With 200000 levels, a copy or a destructor that called itself per level would exhaust the stack.
// Both arrays are destroyed when the test returns, which is part of what is tried.
TEST(array_test, very_deep_nesting_is_copied_and_destroyed_without_recursion) {
  ArrayPtr root = vorlan::make_cell({1, 1});
  vxArray *innermost = root.get();
  for (int depth = 0; depth < 200000; ++depth) {
    vorlan::set_cell(innermost, 0, vorlan::make_cell({1, 1}));
    // set_cell took the new cell over, so its address is fetched back from its parent. root owns
    // the whole chain and has to outlive this pointer.
    innermost = vxGetCell(innermost, 0);
  }
  ArrayPtr twin = vorlan::copy(root.get());
  EXPECT_TRUE(vxIsCell(vxGetCell(twin.get(), 0)));
}

// Destroying runs where nothing may fail (ArrayDeleter is noexcept, and memory may have
// run out): it takes no memory, however deep and wide the array.
TEST(array_test, destroying_an_array_allocates_nothing) {
  ArrayPtr root = vorlan::make_cell({1, 3});
  vxArray *inner = root.get();
  for (int depth = 0; depth < 20000; ++depth) {
    ArrayPtr s = vorlan::make_struct({1, 2}, {"a", "b"});
    // At 32 characters the text is too long for the record, so its destruction has heap memory to
    // give back.
    vorlan::set_field(s.get(), 1, "a", vorlan::make_string("a text longer than sixteen bytes"));
    vorlan::set_field(s.get(), 0, "b", vorlan::make_cell({1, 2}));
    // Has to be read before s is moved away. The record stays where it is when its owner changes,
    // so the pointer remains good for the next round.
    vxArray *next = vorlan::field(s.get(), 0, "b");
    vorlan::set_cell(inner, 0, std::move(s));
    inner = next;
  }
  // Only the destruction may run while counting is on. The expectation comes after it is off,
  // because the test library may allocate for itself.
  gCounted = 0;
  gCounting = true;
  root.reset();
  gCounting = false;
  EXPECT_EQ(gCounted.load(), 0u);
}

TEST(array_test, text_copies_are_utility_blocks_released_with_vxFree) {
  // Taken before the array is made. One more live block after the text copy therefore also shows
  // that the array itself does not count among these blocks.
  std::size_t live = vorlan::allocator_stats().live_blocks;
  ArrayPtr s = vorlan::make_string("hello");
  char *t = vxArrayToString(s.get());
  EXPECT_STREQ(t, "hello");
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, live + 1);
  vxFree(t);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, live);
  // Something that is not a char array has no text: null, and nothing to release.
  EXPECT_EQ(vxArrayToString(vorlan::make_scalar(1).get()), nullptr);
}

// The size counts the terminator, so 4 leaves room for "hel". The answer is 0 when the whole text
// fitted and 1 when it was cut.
TEST(array_test, get_string_copies_at_most_n_minus_one_characters) {
  ArrayPtr s = vorlan::make_string("hello");
  char buf[4] = "zzz";
  EXPECT_EQ(vxGetString(s.get(), buf, 4), 1) << "truncated";
  EXPECT_STREQ(buf, "hel");
  char whole[8];
  EXPECT_EQ(vxGetString(s.get(), whole, 8), 0);
  EXPECT_STREQ(whole, "hello");
  // An array that is not a text also answers 1, so that value alone does not tell a cut text from
  // a wrong class.
  EXPECT_EQ(vxGetString(vorlan::make_scalar(1).get(), whole, 8), 1);
  // Texts kept inside the record (up to 16 characters) and beyond, into buffers smaller
  // and larger than 16.
  for (std::size_t length : {0, 1, 15, 16, 17, 40}) {
    const std::string text(length, 'q');
    ArrayPtr t = vorlan::make_string(text);
    // A buffer of 1 holds just the terminator. 16 characters into 16 are cut to 15, into 17 they
    // fit whole.
    for (std::size_t n : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{64}}) {
      // Filled with 'z' so that a terminator not written would leave extra characters in the
      // comparison below.
      std::string buffer(n, 'z');
      const int cut = vxGetString(t.get(), buffer.data(), n);
      const std::size_t kept = std::min(length, n - 1);
      EXPECT_EQ(cut, kept < length ? 1 : 0) << length << " into " << n;
      EXPECT_EQ(std::string(buffer.c_str()), text.substr(0, kept)) << length << " into " << n;
    }
  }
}

// These are raw pointers that the caller owns: each is destroyed once, and null is accepted.
TEST(array_test, arrays_created_through_the_c_interface_are_destroyed_by_it) {
  vxArray *m = vxCreateDoubleMatrix(2, 1, vxREAL);
  EXPECT_EQ(vxGetPr(m)[1], 0.0);
  vxArray *x = vxCreateDoubleScalar(4.5);
  EXPECT_EQ(vxGetScalar(x), 4.5);
  vxArray *t = vxCreateString("");
  EXPECT_TRUE(vxIsChar(t) && vxIsEmpty(t));
  vxDestroyArray(m);
  vxDestroyArray(x);
  vxDestroyArray(t);
  vxDestroyArray(nullptr);
  EXPECT_TRUE(vxIsNaN(std::nan("")));
  // Infinity is not a number one can count to, but it is not NaN either.
  EXPECT_FALSE(vxIsNaN(std::numeric_limits<double>::infinity()));
}

} // namespace

namespace {

// An element count whose bytes overflow the size type is refused, not made as an array
// that claims its elements and holds none.
TEST(array_test, arrays_whose_bytes_overflow_are_refused) {
  // With a 64-bit size type this is 2 to the power 62. At 8 bytes each the size wraps to 0, and so
  // it does for 2 * quarter elements, a count that itself still fits. A check of the count alone
  // would let both through.
  const std::size_t quarter = std::size_t{1} << (sizeof(std::size_t) * 8 - 2);
  EXPECT_THROW(vorlan::make_double(quarter, 1), vorlan::HostError);
  EXPECT_THROW(vorlan::make_double(2, quarter), vorlan::HostError);
}

} // namespace

TEST(array_test, take_elements_moves_a_structures_elements_into_a_new_one_in_the_order_given) {
  ArrayPtr s = vorlan::make_struct({1, 3}, {"name", "cases"});
  for (std::size_t i = 0; i < 3; ++i) {
    vorlan::set_field(s.get(), i, "name", vorlan::make_string(std::string(1, static_cast<char>('a' + i))));
    vorlan::set_field(s.get(), i, "cases", vorlan::make_scalar(static_cast<double>(i)));
  }
  // Kept from before the call, so that comparing addresses afterwards can tell a move from an
  // equal copy.
  const vxArray *kept = vorlan::field(s.get(), 2, "cases");
  ArrayPtr taken = vorlan::take_elements(s.get(), {2, 0});
  ASSERT_EQ(vorlan::numel(taken.get()), 2u);
  EXPECT_EQ(vorlan::text(vorlan::field(taken.get(), 0, "name")), "c");
  EXPECT_EQ(vorlan::text(vorlan::field(taken.get(), 1, "name")), "a");
  EXPECT_EQ(vorlan::field(taken.get(), 0, "cases"), kept); // moved, not copied
  // What is left where they were holds 0x0 doubles; the one not taken stays.
  EXPECT_TRUE(vorlan::is_empty(vorlan::field(s.get(), 0, "name")));
  EXPECT_EQ(vorlan::text(vorlan::field(s.get(), 1, "name")), "b");
  // An empty list is no error and gives a structure array without elements.
  EXPECT_EQ(vorlan::numel(vorlan::take_elements(s.get(), {}).get()), 0u);
  EXPECT_THROW(vorlan::take_elements(s.get(), {3}), vorlan::HostError);
  // An element can be moved out once, so a repeated index is refused, as is one past the end.
  EXPECT_THROW(vorlan::take_elements(s.get(), {1, 1}), vorlan::HostError);
  EXPECT_THROW(vorlan::take_elements(vorlan::make_scalar(1).get(), {0}), vorlan::HostError);
}
