// Template values: what evaluating one template element yields.
#ifndef HT_HTML_TABLE_VALUES_H
#define HT_HTML_TABLE_VALUES_H

#include <cstdint>
#include <memory>

#include "host/vx.h"
#include "utils/strutils.h"

enum : std::uint32_t {
  DATA_INT_TYPE = 1,
  DATA_STR_TYPE = 2,
  DATA_STR_ARRAY_TYPE = 3,
  DATA_DOUBLE_TYPE = 4,
  DATA_ARRAY_TYPE = 5,
};

/// One template value. Kind 0 until it is given one. A value owns strArray and the
/// buffers in it, never `array`, which belongs to the data, the template or the host.
struct DataValue {
  std::uint32_t type;
  std::int32_t intValue;
  StringBuffer *strArray;
  std::int32_t strCount;
  double doubleValue;
  vxArray *array;
};

/// Room for any text value_to_text writes.
constexpr std::size_t VALUE_TEXT_SIZE = 64;

/// A new value of kind 0, zeroed, from the host's allocator. The caller releases it
/// with value_free. Does not return when memory is exhausted.
DataValue *value_new();

/// Makes a value of kind 0 a string value holding the empty string (room for 256).
void value_make_string(DataValue *input);

/// Makes a value of kind 0 a list of count empty strings (each with room for 256).
void value_make_string_array(DataValue *input, std::int32_t count);

/// Releases a value and its strings; never its host array. Accepts none.
void value_free(DataValue *input);

/// Recycling within a run of the entry point. While it is on, value_free keeps the
/// record, and a string value's one-string list when its string still has its first
/// room, and value_new and value_make_string take what is kept before they allocate: a
/// table makes and releases values for every cell. Off by default.
///
/// It is a switch, turned on for a run, and not the way value_free always works, because
/// what it keeps are blocks of the host's allocator for one call: after the call, or
/// outside any (where the tests call the units directly), nothing would give them back,
/// and after a call that a host error ended the host has taken them back already.
void value_recycling_start();
/// Releases what is kept and turns recycling off.
void value_recycling_stop();
/// Forgets what is kept, without releasing it, and turns recycling off: after a run
/// that a host error ended, whose blocks the host has reclaimed.
void value_recycling_forget();

/// A new value from a host array: text, a list of texts (from a cell array of texts), a
/// real (from one numeric or logical element), or else a reference to the array itself.
/// The caller releases it. Does not return on a cell that holds no text.
DataValue *value_from_array(const vxArray *input);

/// The value as an integer: an integer as it is, a real truncated toward zero (NaN gives
/// 0, reals beyond the 32-bit range the nearest end of it). Does not return for other
/// kinds ("Could not convert a value to integer\n").
std::int32_t value_to_int(const DataValue *input);

/// 1 for an integer or a real, the element count of a host array. Does not return for
/// other kinds.
std::int32_t value_count(const DataValue *input);

/// Element index (0-based) as a real: an integer, the integer part of a real, or an
/// element of a full double or logical host array. Does not return on a bad index or
/// kind.
double value_at(const DataValue *input, std::int32_t index);

/// Writes an integer ("%d") or a real ("%g") into buffer, which has room for
/// VALUE_TEXT_SIZE characters, exactly as printf writes them in the C locale, whatever
/// locale the host has set. Does not return for other kinds.
void value_to_text(char *buffer, const DataValue *input);

/// Owns a value within one frame, so that an error exit from any depth releases it.
struct ValueDeleter {
  void operator()(DataValue *value) const noexcept { value_free(value); }
};
using ValuePtr = std::unique_ptr<DataValue, ValueDeleter>;

/// The text of a char array, released when the holder goes, so that an error exit from
/// any depth releases it too. A short text is read into the holder itself (vxGetString);
/// a longer one is fetched with vxArrayToString and released with vxFree. Which it is
/// the array's size tells: what vxGetString returns has no meaning.
class HostText {
public:
  /// Texts up to this many characters need no host allocation.
  static constexpr std::size_t INLINE_SIZE = 127;

  /// array: a char array.
  explicit HostText(const vxArray *array) {
    if (vxGetNumberOfElements(array) <= INLINE_SIZE) {
      vxGetString(array, inline_, sizeof inline_);
      text_ = inline_;
    } else {
      owned_ = vxArrayToString(array);
      text_ = owned_ != nullptr ? owned_ : "";
    }
  }
  ~HostText() { release(); }
  HostText(const HostText &) = delete;
  HostText &operator=(const HostText &) = delete;

  const char *get() const { return text_; }
  /// Releases the text now.
  void release() {
    if (owned_ != nullptr) vxFree(owned_);
    owned_ = nullptr;
    text_ = "";
  }

private:
  const char *text_;
  char *owned_ = nullptr;
  char inline_[INLINE_SIZE + 1];
};

/// A real truncated toward zero to a 32-bit integer: NaN gives 0, and reals beyond the
/// range give its nearest end.
std::int32_t truncate_to_int32(double x);

#endif
