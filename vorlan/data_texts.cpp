#include "vorlan/data_texts.h"

#include <algorithm>

namespace vorlan {

namespace {

constinit DataTexts *gCurrent = nullptr;

std::string_view bytes_of(const vxArray *a) {
  return {static_cast<const char *>(data(a)), numel(a)};
}

} // namespace

void append_shown(std::string &out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    case '\0': out += NUL_STAND_IN; break;
    default: out += c;
    }
  }
}

bool changes_when_shown(std::string_view text) {
  return std::any_of(text.begin(), text.end(), changes_in_page);
}

void MarkedText::append(std::string_view s, bool from_data) {
  if (s.empty()) return;
  const std::size_t begin = text.size();
  text += s;
  if (!from_data) return;
  if (!data.empty() && data.back().second == begin) data.back().second = text.size();
  else data.emplace_back(begin, text.size());
}

void MarkedText::append(const MarkedText &t, std::size_t from, std::size_t count) {
  from = std::min(from, t.text.size());
  const std::size_t end = count >= t.text.size() - from ? t.text.size() : from + count;
  std::size_t at = from;
  for (const auto &[b, e] : t.data) {
    const std::size_t lo = std::max(b, at), hi = std::min(e, end);
    if (lo >= hi) continue;
    append(std::string_view(t.text).substr(at, lo - at), false);
    append(std::string_view(t.text).substr(lo, hi - lo), true);
    at = hi;
  }
  if (at < end) append(std::string_view(t.text).substr(at, end - at), false);
}

std::string MarkedText::shown() const {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  for (const auto &[b, e] : data) {
    out.append(text, at, b - at);
    append_shown(out, std::string_view(text).substr(b, e - b));
    at = e;
  }
  out.append(text, at);
  return out;
}

bool MarkedText::changes_when_shown() const {
  return std::any_of(data.begin(), data.end(), [this](const auto &piece) {
    return vorlan::changes_when_shown(std::string_view(text).substr(piece.first, piece.second - piece.first));
  });
}

DataTexts::DataTexts() : previous_(gCurrent) { gCurrent = this; }

DataTexts::~DataTexts() { gCurrent = previous_; }

DataTexts *DataTexts::current() noexcept { return gCurrent; }

void DataTexts::add(std::string shown, std::string text) {
  MarkedText marked;
  marked.append(text, true);
  add(std::move(shown), std::move(marked));
}

void DataTexts::add(std::string shown, MarkedText text) {
  if (texts_.contains(shown)) return;
  auto entry = std::make_unique<std::pair<std::string, MarkedText>>(std::move(shown), std::move(text));
  const std::string_view key = entry->first;
  texts_.emplace(key, std::move(entry));
}

const MarkedText *DataTexts::find(std::string_view shown) const {
  const auto it = texts_.find(shown);
  return it != texts_.end() ? &it->second->second : nullptr;
}

MarkedText held_text(const vxArray *a) {
  if (gCurrent != nullptr) {
    for (const detail::LentText &lent : detail::lent_texts())
      if (lent.array == a) return *lent.text;
    if (class_of(a) == ClassId::Char)
      if (const MarkedText *t = gCurrent->find(bytes_of(a))) return *t;
  }
  MarkedText plain;
  plain.text = text(a);
  return plain;
}

ArrayPtr shown_text(const MarkedText &t) {
  if (gCurrent == nullptr || !t.changes_when_shown()) return make_string(t.text);
  std::string shown = t.shown();
  ArrayPtr a = make_string(shown);
  gCurrent->add(std::move(shown), t);
  detail::shown_outputs().push_back(a.get());
  return a;
}

namespace detail {

std::vector<LentText> &lent_texts() {
  static std::vector<LentText> lent;
  return lent;
}

std::vector<const vxArray *> &shown_outputs() {
  static std::vector<const vxArray *> outputs;
  return outputs;
}

} // namespace detail

} // namespace vorlan
