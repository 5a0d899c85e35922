// Growable, zero-terminated strings on the host's allocator.
#ifndef HT_UTILS_STRUTILS_H
#define HT_UTILS_STRUTILS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

/// strbuf_append of the first textLength characters of text, which hold no terminator,
/// for callers that already know the length: hot paths need not count it again.
void strbuf_append_n(StringBuffer *data, const char *text, std::size_t textLength);

/// strbuf_append of a string literal, its length known at compile time. A piece that
/// leaves room is copied in place; the growth rule is strbuf_append_n's.
template <std::size_t N>
inline void strbuf_append_literal(StringBuffer *data, const char (&text)[N]) {
  constexpr std::size_t textLength = N - 1;
  const std::size_t newLength = static_cast<std::size_t>(data->length) + textLength;
  // Below the capacity, and far below the limit strbuf_append_n checks.
  if (newLength < data->maxLength && newLength <= UINT32_MAX - 16) {
    std::memcpy(data->string + data->length, text, textLength + 1);
    data->length = static_cast<std::uint32_t>(newLength);
    return;
  }
  strbuf_append_n(data, text, textLength);
}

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
