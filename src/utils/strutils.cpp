#include "utils/strutils.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include "host/kz.h"
#include "utils/errors.h"

namespace {

// Room added beyond the needed length whenever a buffer grows.
constexpr std::uint32_t GROWTH_MARGIN = 16;

// The length a text brings the buffer to, checked to fit the 32-bit fields with the
// growth margin on top.
std::uint32_t checked_length(std::size_t start, std::size_t added) {
  HT_ASSERT(start + added <= UINT32_MAX - GROWTH_MARGIN, "newLength <= UINT32_MAX - 16",
            "Text too long for a string buffer");
  return static_cast<std::uint32_t>(start + added);
}

// Whether text points into the buffer's own storage, which growing would move.
bool points_into(const StringBuffer *data, const char *text) {
  std::less_equal<const char *> at_most;
  return data->string != nullptr && at_most(data->string, text) &&
         at_most(text, data->string + data->maxLength);
}

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that may overlap,
// both read before either is written.
template <typename Word>
inline void copy_two_words(char *to, const char *from, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// memmove for the short pieces a table is made of: every byte is read before any is
// written, so a piece of the buffer's own text may be appended too.
inline void copy_text(char *to, const char *from, std::size_t n) {
  if (n > 16) {
    std::memmove(to, from, n);
  } else if (n >= 8) {
    copy_two_words<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_two_words<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

} // namespace

void strbuf_reserve(StringBuffer *data, std::uint32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) + 1;
  if (data->string == nullptr) {
    data->maxLength = n;
    data->string = static_cast<char *>(kzMalloc(bytes));
    HT_ASSERT(data->string != nullptr, "data->string = kzMalloc( maxLength*sizeof(char) )",
              nullptr);
    data->string[0] = '\0';
    return;
  }
  if (n < data->maxLength) {
    return;
  }
  data->maxLength = n;
  char *grown = static_cast<char *>(kzRealloc(data->string, bytes));
  if (grown == nullptr) {
    // The old block is of no use to anyone now: release it, so that the record holds
    // no buffer and no text, as its owner's release expects.
    kzFree(data->string);
    data->length = 0;
  }
  data->string = grown;
  HT_ASSERT(data->string != nullptr,
            "data->string = kzRealloc( data->string, (maxLength)*sizeof(char) )", nullptr);
  data->string[n] = '\0';
}

void strbuf_append(StringBuffer *data, const char *text) {
  strbuf_append_n(data, text, std::strlen(text));
}

void strbuf_append_n(StringBuffer *data, const char *text, std::size_t textLength) {
  const std::uint32_t newLength = checked_length(data->length, textLength);
  if (newLength >= data->maxLength) {
    // Appending a piece of the buffer to itself: find the piece again after growing.
    const bool own = points_into(data, text);
    const std::size_t offset = own ? static_cast<std::size_t>(text - data->string) : 0;
    strbuf_reserve(data, newLength + GROWTH_MARGIN);
    if (own) {
      text = data->string + offset;
    }
  }
  copy_text(data->string + data->length, text, textLength);
  data->string[newLength] = '\0';
  data->length = newLength;
}

void strbuf_assign(StringBuffer *data, const char *text) {
  const std::size_t textLength = std::strlen(text);
  const std::uint32_t n = checked_length(0, textLength);
  if (n >= data->maxLength) {
    // A text from the buffer itself is always shorter than the capacity, so a text
    // that makes the buffer grow lies elsewhere.
    strbuf_reserve(data, n + GROWTH_MARGIN);
  }
  std::memmove(data->string, text, textLength + 1);
  data->length = n;
}

void strbuf_release(StringBuffer *data) {
  if (data->string != nullptr) {
    kzFree(data->string);
  }
  *data = StringBuffer{};
}
