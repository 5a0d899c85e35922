// Growable, zero-terminated strings on the host's allocator.
#ifndef HT_UTILS_STRUTILS_H
#define HT_UTILS_STRUTILS_H

#include <cstdint>

/// A zero-terminated text with its length and capacity. A record of zeros is an empty
/// buffer without storage; the buffer comes from kzMalloc/kzRealloc, and the record's
/// owner releases it with kzFree and sets the record back to zeros.
struct StringBuffer {
  std::uint32_t length = 0;    // characters before the terminator
  std::uint32_t maxLength = 0; // capacity, the terminator not counted
  char *string = nullptr;      // maxLength + 1 characters, or none
};

/// Makes room for at least n characters; never shrinks. A record without storage gets
/// n characters and the empty text (its length is left as it is). When the host's
/// allocator is exhausted it reports a failed assertion and does not return; the
/// record then keeps the new maxLength and holds no buffer.
void strbuf_reserve(StringBuffer *data, std::uint32_t n);

/// Adds text at the end. When the result would reach the capacity, the capacity grows
/// to the new length plus 16. Does not return when memory is exhausted.
void strbuf_append(StringBuffer *data, const char *text);

/// Replaces the text, growing as strbuf_append does; the capacity is kept otherwise.
/// Does not return when memory is exhausted.
void strbuf_assign(StringBuffer *data, const char *text);

/// Releases the buffer, if any, and sets the record back to zeros.
void strbuf_release(StringBuffer *data);

/// A buffer that one frame owns: released when the holder goes, on an error exit too.
struct ScopedStringBuffer {
  StringBuffer buffer;

  ScopedStringBuffer() = default;
  ~ScopedStringBuffer() { strbuf_release(&buffer); }
  ScopedStringBuffer(const ScopedStringBuffer &) = delete;
  ScopedStringBuffer &operator=(const ScopedStringBuffer &) = delete;
};

#endif
