#include "inputs.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files.h"
#include "vorlan/data_texts.h"
#include "readers/json.h"
#include "readers/lcov.h"
#include "vorlan/notation.h"
#include "readers/junit.h"

namespace ht_cli {

InputFormat input_format(const std::string &name) {
  if (name == "notation") return InputFormat::Notation;
  if (name == "json") return InputFormat::Json;
  if (name == "lcov") return InputFormat::Lcov;
  if (name == "junit") return InputFormat::Junit;
  return InputFormat::Auto;
}

void append_html_escaped(std::string &out, std::string_view text) { vorlan::append_shown(out, text); }

std::string input_name(const std::string &path) { return path == "-" ? "<stdin>" : path; }

namespace {

// Whether a JSON text holds none of & < > ' = and no backslash (see InputFacts). One pass
// over the bytes, 16 at a time, much cheaper than a pass over every text of what it holds.
bool plain_json_text(std::string_view text) {
  const char *p = text.data();
  const char *const end = p + text.size();
#ifdef __SSE2__
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i apos = _mm_set1_epi8('\''), backslash = _mm_set1_epi8('\\'), equals = _mm_set1_epi8('=');
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, lt)), _mm_cmpeq_epi8(x, gt)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, apos), _mm_cmpeq_epi8(x, backslash)),
                     _mm_cmpeq_epi8(x, equals)));
    if (_mm_movemask_epi8(hit) != 0) return false;
  }
#endif
  for (; p < end; ++p)
    if (*p == '&' || *p == '<' || *p == '>' || *p == '\'' || *p == '=' || *p == '\\') return false;
  return true;
}

vorlan::ArrayPtr read_json(const std::string &text, const std::string &name, InputFacts *facts,
                           vorlan::SourcePositions *positions) {
  vorlan::ArrayPtr value = vorlan::parse_json_string(text, name, positions);
  if (facts != nullptr) facts->plain_json_texts = plain_json_text(text);
  return value;
}

// Whether a text begins as the tracefile reader (readers/lcov.h) takes it: after a
// byte-order mark and blank lines (which may hold blanks, tabs and carriage returns), a
// record KEY: with an upper-case KEY (TN:, SF:, VER:, ...) or end_of_record. Neither the
// notation nor JSON can begin so: their words all hold a lower-case letter. Blanks before
// the record on its own line are skipped too: the reader then names that line, as it
// does in a .info file, which says more than the notation's error would.
bool looks_like_tracefile(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
  if (text.starts_with("end_of_record")) return true;
  std::size_t key = 0;
  while (key < text.size() && text[key] >= 'A' && text[key] <= 'Z') ++key;
  return key > 0 && key < text.size() && text[key] == ':';
}

vorlan::ArrayPtr parse_value(const std::string &text, const std::string &path, const std::string &name,
                             InputFormat format, std::string_view format_option, InputFacts *facts,
                             vorlan::SourcePositions *positions) {
  if (positions != nullptr) positions->clear();
  if (format == InputFormat::Auto && path == "-" && looks_like_tracefile(text)) format = InputFormat::Lcov;
  if (format == InputFormat::Auto && path == "-") {
    // Standard input has no name to tell: the notation, unless only JSON can read it.
    try {
      return vorlan::parse_notation(text, name, positions);
    } catch (const vorlan::NotationError &e) {
      try {
        return read_json(text, name, facts, positions);
      } catch (const vorlan::NotationError &) {
        std::string why = e.what();
        if (!format_option.empty())
          why += " (standard input is read in the value notation; for JSON add " + std::string(format_option) +
                 " json)";
        throw CommandError(why);
      }
    }
  }
  if (format == InputFormat::Auto)
    format = path.ends_with(".json")   ? InputFormat::Json
             : path.ends_with(".info") ? InputFormat::Lcov
             : path.ends_with(".xml")  ? InputFormat::Junit
                                       : InputFormat::Notation;
  try {
    if (format == InputFormat::Lcov) return vorlan::parse_lcov(text, name);
    if (format == InputFormat::Junit) return vorlan::parse_junit(text, name);
    return format == InputFormat::Json ? read_json(text, name, facts, positions)
                                       : vorlan::parse_notation(text, name, positions);
  } catch (const vorlan::NotationError &e) {
    throw CommandError(e.what());
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const std::exception &e) {
    // Anything else the readers throw (a value the host cannot make) still names the file.
    throw CommandError(name + ": " + e.what());
  }
}

// The walk over the data's texts: each text that the page would not show as the data
// holds it gets a copy in its page form.
class TextWalk {
public:
  TextWalk(bool escape, std::span<const std::string_view> markup) : escape_(escape), markup_(markup) {}

  // The copy of `a` in its page form, or null when nothing in `a` changed; the texts
  // inside cells and fields are replaced in place. `depth` bounds the recursion (the
  // readers nest at most 1000 deep).
  vorlan::ArrayPtr walk(vxArray *a, int depth) {
    if (depth > 10000) throw CommandError("the data nests too deep to escape its texts");
    using vorlan::ClassId;
    const ClassId id = vorlan::class_of(a);
    if (id == ClassId::Char) return shown_text(a, nullptr);
    if (id == ClassId::Cell) {
      for (std::size_t i = 0, n = vorlan::numel(a); i < n; ++i)
        if (vorlan::ArrayPtr shown = walk_child(vorlan::cell(a, i), {a, i, npos}, depth))
          vorlan::set_cell(a, i, std::move(shown));
    } else if (id == ClassId::Struct) {
      // Field by field in the order they lie in, the names untouched.
      const std::size_t fields = vorlan::field_count(a);
      // The fields of markup, named once for the whole array.
      std::vector<bool> markup(fields, false);
      for (std::size_t k = 0; k < fields && !markup_.empty(); ++k)
        markup[k] = std::find(markup_.begin(), markup_.end(), vorlan::field_name(a, k)) != markup_.end();
      for (std::size_t i = 0, n = vorlan::numel(a); i < n; ++i)
        for (std::size_t k = 0; k < fields; ++k) {
          vxArray *child = vorlan::field_at_index(a, i, k);
          if (child == nullptr || (markup[k] && vorlan::class_of(child) == vorlan::ClassId::Char)) continue;
          if (vorlan::ArrayPtr shown = walk_child(child, {a, i, k}, depth))
            vorlan::set_field_at_index(a, i, k, std::move(shown));
        }
    }
    return nullptr;
  }

  DataTextFacts facts;

private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Step {
    const vxArray *parent;
    std::size_t index, field; // field npos: a cell
  };

  // A cell or field `at`: a text is looked at where it is (most data is texts and
  // numbers, and most texts need nothing), anything else walked through.
  vorlan::ArrayPtr walk_child(vxArray *child, const Step &at, int depth) {
    using vorlan::ClassId;
    const ClassId id = vorlan::class_of(child);
    if (id == ClassId::Char) return shown_text(child, &at);
    if (id != ClassId::Cell && id != ClassId::Struct) return nullptr;
    path_.push_back(at);
    vorlan::ArrayPtr shown = walk(child, depth + 1);
    path_.pop_back();
    return shown;
  }

  // The place of the text being walked (its cell or field `last` below the path, if
  // any), as a template's reader would write it.
  std::string place(const Step *last) const {
    std::string p = "data";
    auto add = [&p](const Step &s) {
      if (s.field == npos) {
        p += '{';
        p += std::to_string(s.index + 1);
        p += '}';
        return;
      }
      if (vorlan::numel(s.parent) != 1) {
        p += '(';
        p += std::to_string(s.index + 1);
        p += ')';
      }
      p += '.';
      p += vorlan::field_name(s.parent, s.field);
    };
    for (const Step &s : path_) add(s);
    if (last != nullptr) add(*last);
    return p;
  }

  // The page form of a char array, or null when it is the text itself. The plug-in
  // writes a char array's characters in element order (column by column), so a text of
  // several rows becomes one row of those characters. Most texts hold nothing to change:
  // they are looked at where they are, in one pass, not copied.
  vorlan::ArrayPtr shown_text(const vxArray *a, const Step *at) {
    const std::string_view bytes(static_cast<const char *>(vorlan::data(a)), vorlan::numel(a));
    if (escape_ && !vorlan::changes_when_shown(bytes)) return nullptr; // NUL changes too
    const bool nul = bytes.find('\0') != std::string_view::npos;
    if (nul && facts.nul_texts++ == 0) facts.first_nul_place = place(at);
    if (!escape_) {
      if (!nul) return nullptr;
      std::string out(bytes);
      for (std::size_t at_nul; (at_nul = out.find('\0')) != std::string::npos;)
        out.replace(at_nul, 1, vorlan::NUL_STAND_IN);
      return vorlan::make_string(out);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    vorlan::append_shown(out, bytes);
    return vorlan::make_string(out);
  }

  bool escape_;
  std::span<const std::string_view> markup_;
  std::vector<Step> path_;
};

} // namespace

DataTextFacts prepare_data_texts(vorlan::ArrayPtr &value, bool escape, std::span<const std::string_view> markup) {
  TextWalk walk(escape, markup);
  if (vorlan::ArrayPtr shown = walk.walk(value.get(), 0)) value = std::move(shown);
  return walk.facts;
}


vorlan::ArrayPtr read_value(const std::string &path, InputFormat format, std::size_t max_bytes,
                            std::string_view format_option, InputFacts *facts, vorlan::SourcePositions *positions) {
  const std::string name = input_name(path);
  try {
    return parse_value(read_input(path, max_bytes), path, name, format, format_option, facts, positions);
  } catch (const std::bad_alloc &) {
    throw CommandError(name + ": not enough memory to read it");
  }
}

} // namespace ht_cli
