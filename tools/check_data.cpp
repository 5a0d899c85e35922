// The template checker with data. It walks the template as the plug-in evaluates it, in
// the same order and with the same data contexts: every ForEach over all the elements
// of its subject, a ForN as many times as its count says, the branch of an If that its
// condition takes. What an element yields is followed only as far as the data tells it
// (a host function's result is not computed); where the walk cannot tell which branch
// runs, or whether a body runs at all, it walks them all, and what it finds there is a
// warning. A finding is made once per element and kind of mistake, at the first place in
// the data where it shows.
//
// The walk is bounded: it stops, with a warning, after MAX_STEPS evaluated elements and
// visited cells of the data, so that a large or hostile input costs no more than that.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "check_walk.h"
#include "html_fcns/template_rules.h"
#include "vorlan/functions.h"

namespace ht_cli::check_walk {

namespace {

using vorlan::ClassId;
using Path = std::vector<std::size_t>;

// One less than the shared constant, since construct() counts the keyword among the n cells it
// compares with this. A construct above the limit yields Unknown and no finding here.
constexpr std::size_t MAX_CELLS = MAX_CELL_ARGS - 1;
constexpr std::size_t MAX_PATH_LEVELS = FMT_PATH_SIZE;
// The root data takes one entry of levels_ too. foreach() enters a loop while levels_.size() is at
// most this value, so levels_ holds no more than CTX_STACK_SIZE entries.
constexpr std::size_t MAX_FOREACH_LEVELS = CTX_STACK_SIZE - 1;
constexpr std::size_t MAX_LOOPS = LOOP_STACK_SIZE;
// Compared with named_, which counts the open ForEach loops over a field. Loops over the data
// itself, with a target that starts with '#.', are not counted there.
constexpr std::size_t MAX_NAMED_LEVELS = CONTEXT_NAME_COUNT - 1;
constexpr std::size_t MAX_TAG_PATH = 1023; // the plug-in reads no more of a dotted path
// Counted by step(): one for each evaluated element, and the number of cells for a cell array when
// it is first scanned for texts.
constexpr std::size_t MAX_STEPS = 500000;
// A "none" value for sizes and positions. first_non_text() returns it when no cell is at fault,
// subscript() when no element can be read, and ratio_call() uses it for an element count or
// element number that is not known.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

bool is_char(const vxArray *a) { return vorlan::class_of(a) == ClassId::Char; }
bool is_cell(const vxArray *a) { return vorlan::class_of(a) == ClassId::Cell; }
bool is_struct(const vxArray *a) { return vorlan::class_of(a) == ClassId::Struct; }

// Returns a copy, so the caller's path stays as it is and can be extended again for the next cell.
Path at(const Path &path, std::size_t i) {
  Path longer = path;
  longer.push_back(i);
  return longer;
}

std::string number_text(std::size_t n) { return std::to_string(n); }

// "a 1x3 cell array", "a 1x1 structure", "a 0x0 double (empty)".
std::string described(const vxArray *a) {
  const ClassId id = vorlan::class_of(a);
  std::string kind = vorlan::class_name(id);
  if (id == ClassId::Cell) kind = "cell array";
  else if (id == ClassId::Struct) kind = vorlan::numel(a) == 1 ? "structure" : "structure array";
  else if (id == ClassId::Char) kind = "char array";
  // Has to follow the naming by class, because it puts "sparse" before whichever name was chosen.
  if (vorlan::is_sparse(a)) kind = "sparse " + kind;
  std::string text = "a " + vorlan::size_text(a) + " " + kind;
  if (vorlan::numel(a) == 0 && id == ClassId::Double) text += " (empty: JSON's null makes one)";
  return text;
}

// "name, count and hit", at most a dozen of the fields of a structure: read in place,
// as a structure may have many.
std::string names_text(const vxArray *s) {
  constexpr std::size_t SHOWN = 12;
  const std::size_t count = vorlan::field_count(s);
  std::string text;
  const std::size_t n = std::min(count, SHOWN);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n && count <= SHOWN ? " and " : ", ";
    text += shown(vorlan::field_name(s, i));
  }
  if (count > SHOWN) text += " and " + number_text(count - SHOWN) + " more";
  return text;
}

// The names come in the structure's own field order. looks_keyed() compares two such lists
// directly, so records with the same fields in another order do not count as alike.
std::vector<std::string> field_names(const vxArray *s) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < vorlan::field_count(s); ++k) names.push_back(vorlan::field_name(s, k));
  return names;
}

// The names that a misspelt name is compared with, made once for all the names looked
// up among them: a structure's fields may be many, and so may the tags that miss among
// them. The nearest are those that comparing each name in turn would give, found
// without doing so: by the names' lengths, which bound the edit distance from below,
// then their characters, which bound it too, then a bit-parallel edit distance that
// gives up once the names can no longer be near enough. Debian has no C++ library
// of edit distances; the bit-parallel one (Myers's, in Hyyro's form for whole strings)
// fits in a page.
class NameIndex {
public:
  // The names compared: the first CONSIDERED of them, in their order,
  static constexpr std::size_t CONSIDERED = 2000;
  // each by its first LIMIT characters.
  static constexpr std::size_t LIMIT = 64;

  template <typename Names> explicit NameIndex(const Names &names) {
    const std::size_t n = std::min<std::size_t>(names.size(), CONSIDERED);
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view text = std::string_view(names[k]).substr(0, LIMIT);
      by_length_[text.size()].push_back({k, std::string(names[k]), characters(text)});
    }
  }

  // The names within a third of the name's length (at least 2 edits), closest first and,
  // at the same distance, in their order; at most three.
  std::vector<std::string> nearest(std::string_view name) const {
    const std::size_t within = std::max<std::size_t>(2, name.size() / 3);
    const std::string_view a = name.substr(0, LIMIT);
    const std::uint64_t chars = characters(a);
    std::array<std::uint64_t, 256> positions{}; // of each byte in a, as bits
    for (std::size_t i = 0; i < a.size(); ++i) positions[static_cast<unsigned char>(a[i])] |= std::uint64_t{1} << i;
    struct Near {
      std::size_t distance;
      std::size_t order;
      const std::string *text;
    };
    const auto before = [](const Near &x, const Near &y) {
      return x.distance != y.distance ? x.distance < y.distance : x.order < y.order;
    };
    std::vector<Near> best; // at most three, in the order shown
    // How far a name may be and still be among the best.
    const auto bound = [&] { return best.size() < 3 ? within : best.back().distance; };
    // The lengths nearest to the name's first: the names found there bound the rest.
    for (std::size_t apart = 0; apart <= LIMIT && apart <= bound(); ++apart) {
      for (const bool longer : {false, true}) {
        if ((longer && apart == 0) || (!longer && apart > a.size())) continue;
        const std::size_t length = longer ? a.size() + apart : a.size() - apart;
        if (length > LIMIT) continue;
        for (const Entry &e : by_length_[length]) {
          const std::size_t most = bound();
          if (apart > most) break;
          if (std::max(bits(chars & ~e.chars), bits(e.chars & ~chars)) > most) continue;
          const std::size_t d = distance(positions, a.size(), std::string_view(e.text).substr(0, LIMIT), most);
          if (d > most) continue;
          const Near near{d, e.order, &e.text};
          if (best.size() == 3) {
            if (!before(near, best.back())) continue;
            best.pop_back();
          }
          best.insert(std::upper_bound(best.begin(), best.end(), near, before), near);
        }
      }
    }
    std::vector<std::string> names;
    for (const Near &n : best) names.push_back(*n.text);
    return names;
  }

private:
  struct Entry {
    std::size_t order;
    std::string text;
    std::uint64_t chars;
  };

  // The characters of a text, folded into 64 bits. A bit that one text has and the
  // other lacks stands for a character of the one that an edit must delete or replace,
  // each at a place of its own: the bits that either has alone bound the distance.
  static std::uint64_t characters(std::string_view text) {
    std::uint64_t bits = 0;
    for (const char c : text) bits |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
    return bits;
  }

  // The bits set in x. Written out: std::popcount calls a library function where the
  // processor's instruction cannot be assumed, much slower than these few steps.
  static std::size_t bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
  }

  // The edit distance of a text of m bytes (at most 64; `positions` holds the places of
  // each byte in it) and b; any number above `most` once it is sure to be above it.
  static std::size_t distance(const std::array<std::uint64_t, 256> &positions, std::size_t m, std::string_view b,
                              std::size_t most) {
    if (m == 0) return b.size();
    const std::uint64_t top = std::uint64_t{1} << (m - 1);
    // The differences down the column of the last byte of b read: +1 and -1.
    std::uint64_t up = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
    std::uint64_t down = 0;
    std::size_t score = m; // the distance of a and the bytes of b read
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t eq = positions[static_cast<unsigned char>(b[j])];
      const std::uint64_t xv = eq | down;
      const std::uint64_t xh = (((eq & up) + up) ^ up) | eq;
      std::uint64_t right_up = down | ~(xh | up);
      std::uint64_t right_down = up & xh;
      if (right_up & top) ++score;
      else if (right_down & top) --score;
      // Each byte of b still to read takes the distance down by one at most.
      if (score > most + (b.size() - j - 1)) return most + 1;
      right_up = (right_up << 1) | 1;
      right_down <<= 1;
      up = right_down | ~(xv | right_up);
      down = right_up & xv;
    }
    return score;
  }

  std::array<std::vector<Entry>, LIMIT + 1> by_length_;
};

// ASCII letters, digits and underscore, not starting with a digit. An empty name is no identifier,
// so jq_key() writes it in quotes.
bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A JSON key as jq writes it: .name, or ."left-pad".
std::string jq_key(std::string_view name) {
  if (is_identifier(name)) return std::string(name);
  std::string text = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

// The jq path of a data path: data.suites(2).deps is .suites[].deps, all of them.
std::string jq_path(std::string_view where) {
  // Reading starts at the first point, which drops the leading "data"; a path without a point is
  // the root, ".". For data.suites(2).deps the loop adds ".suites", turns "(2)" into "[]", and
  // then adds ".deps".
  std::string path;
  std::size_t i = where.find('.');
  if (i == std::string_view::npos) return ".";
  while (i < where.size()) {
    // Each pass has to begin on a point. After a name the position is at a point, a parenthesis or
    // the end, and after a closing parenthesis at a point or the end.
    ++i; // the point
    std::size_t end = where.find_first_of(".(", i);
    if (end == std::string_view::npos) end = where.size();
    path += "." + jq_key(where.substr(i, end - i));
    i = end;
    if (i < where.size() && where[i] == '(') {
      path += "[]";
      i = where.find(')', i) + 1;
    }
  }
  return path;
}

// A 1x1 structure whose fields look like keys rather than like the fields of one record:
// names that are no identifiers, or all of them holding records alike.
bool looks_keyed(const vxArray *s) {
  if (!is_struct(s) || vorlan::numel(s) != 1 || vorlan::field_count(s) == 0) return false;
  const std::vector<std::string> names = field_names(s);
  // One name that is no identifier, such as "left-pad", is enough, whatever the fields hold.
  if (std::any_of(names.begin(), names.end(), [](const std::string &n) { return !is_identifier(n); })) return true;
  const vxArray *first = vorlan::field_at_index(s, 0, 0);
  if (!is_struct(first) || vorlan::numel(first) != 1) return false;
  // Otherwise each field has to hold a 1x1 structure with the field names of the first one. {a:
  // {n: 1}, b: {n: 2}} counts as keyed; so does a structure whose one field holds a 1x1 structure,
  // since there is nothing to compare it with.
  const std::vector<std::string> shape = field_names(first);
  for (std::size_t k = 1; k < names.size(); ++k) {
    const vxArray *f = vorlan::field_at_index(s, 0, k);
    if (!is_struct(f) || vorlan::numel(f) != 1 || field_names(f) != shape) return false;
  }
  return true;
}

// What an element yields, as far as the data tells.
enum class K : std::uint8_t {
  Unknown, // not followed: a host function's result, or after a failure
  Nothing, // no value
  Number,  // an integer or a real
  Text,    // one text
  Texts,   // a list of texts
  Array,   // a host array that is neither
};

// What evaluate() hands back to the construct around it. A default Val is Unknown, and the checks
// let Unknown pass without a finding, so returning {} after a failure keeps one mistake from being
// reported again by each enclosing construct. The pointer does not own its array: it points into
// the data or the template, which have to outlive the walk.
struct Val {
  K k = K::Unknown;
  bool known = false;             // Number: whether `number` holds it
  double number = 0;
  std::size_t count = 0;          // Texts: how many
  const vxArray *array = nullptr; // Array: the array when known; Text: the data's text
  // Decides who reports a bad value. With a path the value came from the data and is judged here;
  // an empty path is mostly taken as the template's own text or number, which the check without
  // data covers. Lists of texts are judged either way.
  std::string where;              // the data path it was read from; empty for the template's own
  std::string tag;                // the # tag that read it, when one did
};

// The result has no data path. from_array() adds path and tag afterwards for a number read from
// the data; results of arithmetic and loop counters keep both empty.
Val number(double x) {
  Val v;
  v.k = K::Number;
  v.known = true;
  v.number = x;
  return v;
}

Val of_kind(K k) {
  Val v;
  v.k = k;
  return v;
}

// The plug-in truncates toward zero wherever it takes an integer; beyond 32 bits the
// value is held at the end of the range.
long long truncated(double x) {
  // NaN gets its own answer because clamping would leave it NaN, and converting that to an integer
  // is undefined. Otherwise 2.7 gives 2, -2.7 gives -2, and 3e9 gives 2147483647. The clamp comes
  // before the cast for the same reason: the cast is defined only for values that fit.
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  constexpr double LIMIT = 2147483647.0;
  return static_cast<long long>(std::clamp(t, -LIMIT - 1, LIMIT));
}

// The result of resolve(): the array a tag leads to, not owned, with the data path for messages.
struct Found {
  const vxArray *array;
  std::string where;
};

// One ForEach level, or the root data.
struct Level {
  const vxArray *subject;
  std::string where;     // the subject's data path
  std::size_t index = 0; // the element the loop is at
  bool named = false;    // a ForEach over a field, not over the data itself
  std::string target;    // the ForEach's target
  // The size of loops_ just before this loop was pushed. ForN loops add to loops_ but not to
  // levels_, so the position in levels_ would not give the right '@' number.
  std::size_t loop = 0;  // its place among the loops
};

class DataWalk {
public:
  DataWalk(const vxArray *data, std::vector<Finding> &out) : out_(out) {
    // The root entry stays for the whole walk, so levels_ is never empty, levels_.back() is valid,
    // and levels_.size() - 1 is the number of open ForEach loops.
    levels_.push_back({data, "data", 0, false, "", 0});
  }

  void run(const vxArray *format) {
    // A cell array is a list of elements, each with a path of one index. Anything else is a single
    // element and gets the empty path.
    if (is_cell(format)) {
      for (std::size_t i = 0; i < vorlan::numel(format) && !stopped_; ++i) written(vorlan::cell(format, i), Path{i});
    } else {
      written(format, Path{});
    }
    // Handed over only at the end, because report() may still replace an earlier entry. The order
    // is that in which the findings were first made, so it follows evaluation and not the element
    // path.
    for (Made &m : made_) out_.push_back(std::move(m.finding));
  }

private:
  struct Made {
    Finding finding;
    bool maybe; // a failure in a part that may not run
  };

  std::vector<Finding> &out_;
  std::vector<Level> levels_;
  std::vector<std::size_t> loops_; // the loop counters, outermost first, 0-based
  std::size_t named_ = 0;
  int uncertain_ = 0;              // > 0 in a part that may not run
  std::size_t steps_ = 0;
  bool stopped_ = false;
  std::vector<Made> made_;
  std::map<std::pair<Path, std::string>, std::size_t> made_at_;
  std::unordered_map<const vxArray *, std::size_t> non_text_; // first cell that is no text
  // Made once per structure of the data that tags miss in, however many tags do.
  std::unordered_map<const vxArray *, bool> keyed_;
  std::unordered_map<const vxArray *, std::unique_ptr<NameIndex>> name_indexes_;
  std::map<std::pair<const vxArray *, std::string>, std::vector<std::string>, std::less<>> nearest_;

  bool keyed_by_names(const vxArray *s) {
    const auto [it, added] = keyed_.try_emplace(s, false);
    if (added) it->second = looks_keyed(s);
    return it->second;
  }

  // The fields of s nearest to the name (nearest_names).
  const std::vector<std::string> &nearest_fields(const vxArray *s, const std::string &name) {
    const auto known = nearest_.find(std::make_pair(s, name));
    if (known != nearest_.end()) return known->second;
    std::unique_ptr<NameIndex> &index = name_indexes_[s];
    if (!index) {
      std::vector<std::string_view> fields;
      for (std::size_t k = 0; k < vorlan::field_count(s) && k < NameIndex::CONSIDERED; ++k)
        fields.emplace_back(vorlan::field_name(s, k));
      index = std::make_unique<NameIndex>(fields);
    }
    return nearest_.emplace(std::make_pair(s, name), index->nearest(name)).first->second;
  }

  // --- Findings ---

  // Whether a finding of this kind at this element is still to be made: not yet, or
  // only as a possible failure that a certain one now replaces.
  bool fresh(const Path &path, const std::string &kind, bool failure) {
    // Callers ask this before they build a message, which saves the text work when the same
    // mistake shows again in a later pass; report() asks once more. The kind strings therefore
    // have to match between the two calls.
    const auto it = made_at_.find({path, kind});
    return it == made_at_.end() || (failure && uncertain_ == 0 && made_[it->second].maybe);
  }

  void report(const Path &path, const std::string &kind, bool failure, std::string message, std::string where,
              std::string fix) {
    if (!fresh(path, kind, failure)) return;
    const bool maybe = failure && uncertain_ > 0;
    if (maybe) message += " (if this part of the template runs)";
    Made m{{path, std::move(message), failure && !maybe ? Severity::Error : Severity::Warning, std::move(where),
            std::move(fix), {}},
           maybe};
    const auto it = made_at_.find({path, kind});
    if (it != made_at_.end()) {
      made_[it->second] = std::move(m);
    } else {
      made_at_.emplace(std::make_pair(path, kind), made_.size());
      made_.push_back(std::move(m));
    }
  }

  // The data path of the element the innermost loop is at.
  std::string here() const {
    // The element number is one-based and added only when the subject has several elements: the
    // second of three suites is data.suites(2), while a single one stays data.suites.
    const Level &l = levels_.back();
    if (levels_.size() == 1) return l.where;
    return vorlan::numel(l.subject) > 1 ? l.where + "(" + number_text(l.index + 1) + ")" : l.where;
  }

  bool step(const Path &path, std::size_t cost = 1) {
    if (stopped_) return false;
    steps_ += cost;
    if (steps_ <= MAX_STEPS) return true;
    stopped_ = true;
    made_.push_back({{path,
                      "the check with the data stopped after " + number_text(MAX_STEPS) +
                          " steps: the template and the data from here on were not checked",
                      Severity::Warning, here(), "check a smaller sample of the data", {}},
                     false});
    return false;
  }

  // --- Data contexts and tags ---

  // resolve_tag as the plug-in runs it; a finding and no result when it would fail.
  std::optional<Found> resolve(const std::string &tag, const Path &path) {
    std::size_t k = 0;
    while (1 + k < tag.size() && tag[1 + k] == '<') ++k;
    const std::size_t depth = levels_.size() - 1;
    if (k > depth) return std::nullopt; // the checker without data finds it
    const Level &start = levels_[depth - k];
    const std::string rest = tag.substr(1 + k);
    if (rest == ".") return Found{start.subject, start.where};
    std::vector<std::string> names;
    const std::string_view read = std::string_view(rest).substr(0, MAX_TAG_PATH);
    for (std::size_t from = 0; from <= read.size();) {
      std::size_t end = read.find('.', from);
      if (end == std::string_view::npos) end = read.size();
      if (end > from) names.emplace_back(read.substr(from, end - from));
      from = end + 1;
    }
    if (names.empty()) return std::nullopt; // names no field: found without data

    const vxArray *node = start.subject;
    std::string where = start.where;
    long kk = static_cast<long>(k);
    const long idx_top = static_cast<long>(depth) - 1;
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (!is_struct(node)) {
        no_fields(tag, node, where, path);
        return std::nullopt;
      }
      std::size_t index = 0;
      bool from_loop = false;
      if (kk >= 0 && idx_top >= kk) {
        index = levels_[static_cast<std::size_t>(idx_top - kk + 1)].index;
        --kk;
        from_loop = true;
      }
      const std::size_t n = vorlan::numel(node);
      const std::string element = n > 1 ? where + "(" + number_text(index + 1) + ")" : where;
      if (!from_loop && n > 1) first_element_only(tag, k, names, j, node, where, path);
      const vxArray *field = vorlan::field(node, index, names[j]);
      if (field == nullptr) {
        const bool keyed = j == 0 && depth - k >= 1 && keyed_by_names(node);
        missing_field(tag, k, names, j, node, index, element, keyed ? &start : nullptr, path);
        return std::nullopt;
      }
      node = field;
      where = element + "." + names[j];
    }
    return Found{node, where};
  }

  // The tag with the name of step j replaced.
  static std::string tag_with(std::size_t k, const std::vector<std::string> &names, std::size_t j,
                              const std::string &name) {
    // Rebuilds the tag from its parts, for use in a fix: with k = 1, names a and b, and j = 1, the
    // name c gives "#<a.c". Empty pieces of the written tag were dropped when it was split, so
    // they do not come back.
    std::string tag = "#" + std::string(k, '<');
    for (std::size_t i = 0; i < names.size(); ++i) tag += (i > 0 ? "." : "") + (i == j ? name : names[i]);
    return tag;
  }

  void missing_field(const std::string &tag, std::size_t k, const std::vector<std::string> &names, std::size_t j,
                     const vxArray *node, std::size_t index, const std::string &element, const Level *keyed,
                     const Path &path) {
    if (!fresh(path, "field", true)) return;
    const std::string &name = names[j];
    const std::size_t n = vorlan::numel(node);
    if (vorlan::field_index(node, name) >= 0) {
      report(path, "field", true,
             "the tag " + quoted(tag) + " reads element " + number_text(index + 1) + " of a structure array of " +
                 number_text(n) + (n == 1 ? " element" : " elements"),
             element,
             n == 0 ? "the structure array is empty: give it elements, or leave the tag out"
                    : "a tag that goes out with '<' and down again takes the element numbers of the loops "
                      "inside: name a field of the inner loop's own element instead");
      return;
    }
    const std::size_t fields = vorlan::field_count(node);
    if (keyed != nullptr) {
      const std::size_t keys = std::min<std::size_t>(fields, 3);
      std::string shown_keys;
      for (std::size_t i = 0; i < keys; ++i) shown_keys += (i > 0 ? ", " : "") + quoted(vorlan::field_name(node, i));
      if (fields > keys) shown_keys += ", ...";
      // The key goes into a field of its own: the one asked for, unless the records
      // have that one already.
      const vxArray *value = vorlan::field_at_index(node, 0, 0);
      std::string key = name;
      if (is_struct(value) && vorlan::field_index(value, key) >= 0)
        key = vorlan::field_index(value, "name") >= 0 ? "key" : "name";
      const std::string entry = is_struct(value) ? "{" + jq_key(key) + ": .key} + .value"
                                                 : "{" + jq_key(key) + ": .key, value: .value}";
      const std::string jq = keyed->where == "data" ? "[to_entries[] | " + entry + "]"
                                                    : jq_path(keyed->where) + " |= [to_entries[] | " + entry + "]";
      report(path, "field", true,
             "the tag " + quoted(tag) + " names a field that the data does not have there: the ForEach over " +
                 quoted(keyed->target) + " runs once, over one object keyed by names (" + shown_keys +
                 "), not over a list",
             keyed->where,
             "an object of keys is one element, not a list: reshape it into a list of objects, each with its "
             "key as the field " + quoted(key) + ", for example with jq: jq '" + jq + "'");
      return;
    }
    // The first name of a tag inside a ForEach, which a level further out has: the tag
    // reads the loop's element, and '<' steps out to the level that has it.
    if (j == 0 && names.size() == 1) {
      const std::size_t depth = levels_.size() - 1;
      for (std::size_t out = k + 1; out <= depth; ++out) {
        const Level &level = levels_[depth - out];
        if (!is_struct(level.subject) || vorlan::field(level.subject, level.index, name) == nullptr) continue;
        const std::string outer = "#" + std::string(out, '<') + name;
        report(path, "field", true,
               "the tag " + quoted(tag) + " names a field that the data does not have there, but " +
                   (out - k == 1 ? "the level around this ForEach has it" : "a level further out has it"),
               element,
               "write " + quoted(outer) + ": each '<' reads the tag one ForEach level further out (" +
                   (level.where == "data" ? std::string("here the data itself") : level.where) + ")");
        return;
      }
    }
    std::string fix;
    const std::vector<std::string> &close = nearest_fields(node, name);
    if (!close.empty()) {
      fix = "write " + quoted(tag_with(k, names, j, close[0]));
      for (std::size_t i = 1; i < close.size(); ++i)
        fix += (i + 1 == close.size() ? " or " : ", ") + quoted(tag_with(k, names, j, close[i]));
      fix += close.size() == 1 ? " (the nearest field name)" : " (the nearest field names)";
    } else {
      fix = "add the field " + quoted(name) + " to the data, or name another";
    }
    if (fields > 0) fix += "; " + element + (fields == 1 ? " has the field " : " has the fields ") + names_text(node);
    else if (element == "data") fix += "; the data has no fields at all (without --data, render gives it none)";
    else fix += "; " + element + " has no fields at all";
    report(path, "field", true,
           "the tag " + quoted(tag) + " names a field that the data does not have there" +
               (names.size() > 1 ? " (" + quoted(name) + ")" : ""),
           element, fix);
  }

  void no_fields(const std::string &tag, const vxArray *node, const std::string &where, const Path &path) {
    if (!fresh(path, "field", true)) return;
    report(path, "field", true,
           "the tag " + quoted(tag) + " reads a field of " + where + ", which is " + described(node) +
               ", not a structure: the plug-in stops (vxIsStruct(subNode))",
           where,
           where == "data" ? "the data must be a structure (in JSON, an object)"
                           : "shorten the tag to the part that names " + where + ", or make it a structure");
  }

  // Names read before step j form the holder, and those from j on the rest. For
  // "#suites.cases.time" with several suites, j is 1: the holder is "#suites" and the rest
  // "cases.time", which gives {'ForEach', '#suites', '#cases.time'}.
  void first_element_only(const std::string &tag, std::size_t k, const std::vector<std::string> &names,
                          std::size_t j, const vxArray *node, const std::string &where, const Path &path) {
    if (!fresh(path, "first element", false)) return;
    const std::size_t n = vorlan::numel(node);
    std::string holder = "#" + std::string(k, '<');
    for (std::size_t i = 0; i < j; ++i) holder += (i > 0 ? "." : "") + names[i];
    // With no name before it, the holder is the start level itself, written "#." or with its '<'
    // signs, "#<.".
    if (j == 0) holder += ".";
    std::string rest;
    for (std::size_t i = j; i < names.size(); ++i) rest += (i > j ? "." : "") + names[i];
    // A sum is offered for numbers only.
    const vxArray *first = vorlan::field(node, 0, names[j]);
    const bool numbers = first != nullptr && vorlan::is_numeric_class(vorlan::class_of(first));
    std::string fix = numbers ? "to add it up over all of them: {'&sum', " + quoted(holder) + ", " +
                                    quoted("$" + rest) + "}; for one cell per element: "
                              : "for one cell per element: ";
    report(path, "first element", false,
           "the tag " + quoted(tag) + " reads " + quoted(rest) + " of the first of the " + number_text(n) +
               " elements of " + where + " only: silently wrong",
           where, fix + "{'ForEach', " + quoted(holder) + ", " + quoted("#" + rest) + "}");
  }

  // value_from_array as the plug-in runs it.
  Val from_array(const vxArray *a, const std::string &where, const std::string &tag, const Path &path) {
    Val v;
    v.where = where;
    v.tag = tag;
    v.array = a;
    // A char array is one text, a cell array a list of texts or a failure, and a single number or
    // logical a known Number. Everything else stays an Array, including empty numeric arrays and
    // 1x1 structures, and is judged where it is used.
    const ClassId id = vorlan::class_of(a);
    if (id == ClassId::Char) {
      v.k = K::Text;
      return v;
    }
    if (id == ClassId::Cell) {
      const std::size_t bad = first_non_text(a, path);
      // This test has to come before the one for NONE: first_non_text() returns NONE for an
      // interrupted scan too, which must not pass for a list of texts.
      if (stopped_) return {};
      if (bad != NONE) {
        non_text_cell(a, bad, where, tag, path);
        return {};
      }
      v.k = K::Texts;
      v.count = vorlan::numel(a);
      return v;
    }
    if ((vorlan::is_numeric_class(id) || id == ClassId::Logical) && vorlan::numel(a) == 1) {
      // Built anew, so `array` stays null in a Number. Code that needs an element count has to
      // treat Number as one element by itself.
      Val n = number(vorlan::element(a, 0));
      n.where = where;
      n.tag = tag;
      return n;
    }
    v.k = K::Array;
    return v;
  }

  std::size_t first_non_text(const vxArray *a, const Path &path) {
    const auto it = non_text_.find(a);
    if (it != non_text_.end()) return it->second;
    const std::size_t n = vorlan::numel(a);
    // The whole array is charged before the scan, even if the scan then ends at its first cell. An
    // interrupted scan is not cached. An empty cell array costs nothing and counts as a list of no
    // texts.
    if (!step(path, n)) return NONE;
    std::size_t bad = NONE;
    for (std::size_t i = 0; i < n && bad == NONE; ++i)
      if (!is_char(vorlan::cell(a, i))) bad = i;
    non_text_.emplace(a, bad);
    return bad;
  }

  void non_text_cell(const vxArray *a, std::size_t bad, const std::string &where, const std::string &tag,
                     const Path &path) {
    if (!fresh(path, "list", true)) return;
    const std::string cell_where = where + "{" + number_text(bad + 1) + "}";
    std::string fix = "make every element of " + where + " a text";
    // The index construct is offered only for a tag without points. Values read from a cell by
    // index() come with an empty tag, so they get the first half of the fix alone.
    if (!tag.empty() && tag.find('.') == std::string::npos)
      fix += ", or read single cells with the index construct, {" + quoted(tag) + ", " + number_text(bad + 1) + "}";
    report(path, "list", true,
           "the plug-in reads the cell array " + where + " as a list of texts and stops at cell " +
               number_text(bad + 1) + ", " + described(vorlan::cell(a, bad)) +
               ", not a text (vxIsChar(vxGetCell(input, i)))",
           cell_where, fix);
  }

  // --- What a value is, in words ---

  // "the text data.total ('4')", "the list of 3 texts data.flags", "data.v, a 1x3 double".
  static std::string what_is(const Val &v) {
    const std::string where = v.where.empty() ? "the value" : v.where;
    switch (v.k) {
    case K::Text:
      if (v.array != nullptr) {
        std::string text = vorlan::text(v.array);
        // Keeps long texts of the data from filling the message; the cut is made after 20 bytes.
        if (text.size() > 20) text = text.substr(0, 20) + "...";
        return "the text " + where + " (" + quoted(text) + ")";
      }
      return "a text";
    case K::Texts: return "the list of " + number_text(v.count) + (v.count == 1 ? " text " : " texts ") + where;
    case K::Array: return v.array != nullptr ? where + ", " + described(v.array) : "an array made from " + where;
    case K::Number: return "the number " + where;
    default: return where;
    }
  }

  // The host strjoin call that joins a list of texts read by a tag, in words.
  std::string join_fix(const Val &v) const {
    // An empty result means that no such call can be given, either because the value is no list or
    // because it was not read by a tag. Callers then use a fix of their own.
    if (v.tag.empty() || v.k != K::Texts) return "";
    std::size_t k = 0;
    while (1 + k < v.tag.size() && v.tag[1 + k] == '<') ++k;
    const std::string rest = v.tag.substr(1 + k);
    // The last point separates the field from the structure that holds it: "#suites.flags" gives
    // '#suites' and '$flags', while "#flags" gives '#.' and '$flags', the current subject.
    const std::size_t dot = rest.rfind('.');
    const std::string field = dot == std::string::npos ? rest : rest.substr(dot + 1);
    std::string holder = "#" + std::string(k, '<') + (dot == std::string::npos ? "." : rest.substr(0, dot));
    std::string element;
    const std::size_t depth = levels_.size() - 1;
    // Inside a ForEach over several elements the call also needs the current element number, as a
    // loop counter. With the ForEach at place 1 of two loops this is '@1'; a ForN open inside it
    // makes three loops, and the same ForEach becomes '@2'.
    if (dot == std::string::npos && k < depth && vorlan::numel(levels_[depth - k].subject) > 1)
      element = ", '@" + number_text(loops_.size() - levels_[depth - k].loop) + "'";
    return "{'&strjoin', " + quoted(holder) + ", " + quoted("$" + field) + ", '$, '" + element +
           "} joins them into one text (or {'&strjoin', s, '$field', delim} for the field of a structure s)";
  }

  // A value of the data where the plug-in needs a number (value_to_int, value_at).
  void not_a_number(const Val &v, const Path &path, const std::string &what, const std::string &stops,
                    const std::string &kind) {
    if (!fresh(path, kind, true)) return;
    std::string fix;
    if (v.k == K::Text) fix = "store it as a number (in JSON, without quotes)";
    else if (v.k == K::Texts) fix = "a list of texts is no number: name a number of the data";
    else if (v.array != nullptr && vorlan::numel(v.array) == 0) fix = "give it a number (JSON's null makes an empty array)";
    else if (v.array != nullptr && is_struct(v.array))
      fix = "name one of its fields, such as " + quoted(v.tag.empty() ? "#x.field" : v.tag + "." + (vorlan::field_count(v.array) > 0 ? vorlan::field_name(v.array, 0) : std::string("field")));
    else fix = "a single number is needed: read one element, such as {" + quoted(v.tag.empty() ? "#x" : v.tag) + ", 1}";
    report(path, kind, true, what + " is " + what_is(v) + ", not a number: the plug-in stops (" + stops + ")",
           v.where, fix);
  }

  // A value of the data that needs to be a number, as value_to_int reads it.
  bool number_or_report(const Val &v, const Path &path, const std::string &what, const std::string &kind) {
    // True means that no finding was called for, not that there is a number: Unknown, Nothing and
    // values of the template's own pass too. Callers still have to look at k and `known` before
    // they use the number.
    if (v.k == K::Number || v.k == K::Unknown || v.k == K::Nothing) return true;
    if (v.where.empty() && v.k != K::Texts) return true; // the template's own: found without data
    not_a_number(v, path, what, "\"Could not convert a value to integer\"", kind);
    return false;
  }

  void unwritable(const Val &v, const Path &path, bool in_cat) {
    if (!fresh(path, in_cat ? "cat" : "write", true)) return;
    std::string fix;
    if (v.array == nullptr) fix = "write a single number or text: an expression on an array yields an array";
    else if (is_struct(v.array)) {
      const std::size_t fields = vorlan::field_count(v.array);
      fix = fields == 0 ? "a structure is not written; name a single number or text"
                        : "name one of its fields, such as " + quoted((v.tag.empty() ? std::string("#x") : v.tag) + "." + vorlan::field_name(v.array, 0)) +
                              (fields == 1 ? "; its one field is " : "; its fields are ") + names_text(v.array);
    } else if (vorlan::numel(v.array) == 0) {
      fix = "give it a text or a number (an empty text for an empty cell)";
    } else {
      fix = "write single elements, such as {" + quoted(v.tag.empty() ? "#x" : v.tag) + ", 1}";
    }
    report(path, in_cat ? "cat" : "write", true,
           (in_cat ? "Cat cannot join " + what_is(v) + " into its text"
                   : what_is(v) + (v.array != nullptr ? "," : "") + " cannot be written as a cell") +
               ": only single numbers and texts can",
           v.where, fix);
  }

  // --- Elements ---

  void written(const vxArray *e, const Path &path) {
    // This is the one place where a value becomes a table cell. Numbers, texts and lists of texts
    // can be written, and constructs such as ForEach yield Nothing because they write their own
    // cells. Only an array that stems from the data is reported here.
    const Val v = evaluate(e, path);
    if (v.k == K::Array && !v.where.empty()) unwritable(v, path, false);
  }

  Val evaluate(const vxArray *e, const Path &path) {
    // Each element passes here before anything is done with it, so loops and nesting of any kind
    // are charged against the same limit.
    if (!step(path)) return {};
    if (is_cell(e)) return construct(e, path);
    if (is_char(e)) return tag(vorlan::text(e), path);
    // A single number or logical in the template is known exactly. One element of another class is
    // taken as a Number without a known value.
    if (vorlan::numel(e) == 1) {
      const ClassId id = vorlan::class_of(e);
      if (vorlan::is_numeric_class(id) || id == ClassId::Logical) return number(vorlan::element(e, 0));
      return of_kind(K::Number);
    }
    Val v = of_kind(K::Array);
    v.array = e;
    return v;
  }

  Val tag(const std::string &text, const Path &path) {
    // The first character decides: '$' is literal text, '#' a data tag, '&' a function without
    // arguments, '@' a loop counter, and a backslash yields no value. An empty text has no first
    // character, so '\0' sends it to the default, Unknown.
    switch (text.empty() ? '\0' : text[0]) {
    case '$': return of_kind(K::Text);
    case '#': {
      const std::optional<Found> found = resolve(text, path);
      if (!found) return {};
      return from_array(found->array, found->where, text, path);
    }
    case '&': return call(std::string_view(text).substr(1), {}, path);
    case '@': return counter(text);
    case '\\': return of_kind(K::Nothing);
    default: return {};
    }
  }

  Val counter(const std::string &text) const {
    // White space and a plus sign before the digits are skipped, and whatever follows the digits
    // is ignored. Without digits, or with a number outside the open loops, the result is Unknown.
    std::size_t i = 1;
    while (i < text.size() && std::string_view(" \t\n\v\f\r").find(text[i]) != std::string_view::npos) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::size_t n = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits = true;
      // Further digits are read but no longer added once n is above MAX_LOOPS, so a long run of
      // digits cannot overflow and still ends up out of range.
      if (n <= MAX_LOOPS) n = n * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (!digits || n < 1 || n > loops_.size()) return {};
    // '@1' is the innermost loop and higher numbers lie further out. With counters {4, 0}, '@1'
    // gives 1 and '@2' gives 5, since the counters are 0-based and the result is one-based.
    return number(static_cast<double>(loops_[loops_.size() - n] + 1));
  }

  Val construct(const vxArray *c, const Path &path) {
    // Forms that cannot be evaluated yield Unknown without a finding: nesting too deep, an empty
    // construct, a first cell that is no text, or too many cells.
    if (path.size() >= MAX_PATH_LEVELS) return {};
    const std::size_t n = vorlan::numel(c);
    if (n == 0 || !is_char(vorlan::cell(c, 0)) || n > MAX_CELLS) return {};
    const std::string keyword = vorlan::text(vorlan::cell(c, 0));
    // For most constructs the first character is all that counts, so any keyword starting with 'I'
    // is an If and any starting with 'R' an expression. Only those with 'C' and 'F' are compared
    // in full, because two constructs share each of these letters.
    switch (keyword.empty() ? '\0' : keyword[0]) {
    case '#': return index(c, n, keyword, path);
    case '%':
    case 'R': return expression(c, n, path);
    case '&': {
      std::vector<Val> args;
      // Arguments are evaluated from left to right before the call. A finding about the call
      // itself then carries the path of its last cell, or of the keyword when there are no
      // arguments; index() does the same for its tag.
      for (std::size_t i = 1; i < n && !stopped_; ++i) args.push_back(evaluate(vorlan::cell(c, i), at(path, i)));
      if (stopped_) return {};
      return call(std::string_view(keyword).substr(1), args, at(path, n > 1 ? n - 1 : 0));
    }
    case 'C':
      if (keyword == "CellFormat") return cellformat(c, n, path);
      if (keyword == "Cat") return cat(c, n, path);
      return {};
    case 'F':
      if (keyword == "ForEach") return foreach(c, n, path);
      if (keyword == "ForN") return forn(c, n, path);
      return {};
    case 'I': return conditional(c, n, path);
    default: return {};
    }
  }

  Val index(const vxArray *c, std::size_t n, const std::string &keyword, const Path &path) {
    std::vector<Val> subs;
    // The subscripts come before the tag, so their findings are made even when the tag itself
    // cannot be resolved.
    for (std::size_t i = 1; i < n && !stopped_; ++i) subs.push_back(evaluate(vorlan::cell(c, i), at(path, i)));
    if (stopped_) return {};
    const std::optional<Found> found = resolve(keyword, at(path, n > 1 ? n - 1 : 0));
    if (!found) return {};
    bool known = true;
    std::vector<long long> one_based;
    // Subscripts that cannot be followed only clear `known`: the checks of the target's class
    // further down do not need their values. A subscript that is certainly no number ends the
    // evaluation at once.
    for (std::size_t i = 1; i < n; ++i) {
      const Val &s = subs[i - 1];
      if (s.k == K::Number && s.known) {
        one_based.push_back(truncated(s.number));
      } else if (s.k == K::Number || s.k == K::Unknown || s.k == K::Nothing || (s.where.empty() && s.k != K::Texts)) {
        known = false; // not followed, or found without data
      } else {
        not_a_number(s, at(path, i), "subscript " + number_text(i) + " of the index construct " + quoted(keyword),
                     "\"Expected a scalar numeric value\"", "subscript");
        return {};
      }
    }
    const vxArray *t = found->array;
    const ClassId id = vorlan::class_of(t);
    const bool cell = id == ClassId::Cell;
    const bool full = !vorlan::is_sparse(t) && (id == ClassId::Double || id == ClassId::Logical);
    const Path keyword_path = at(path, 0);
    if (!cell && !full) {
      index_target(keyword, *found, keyword_path);
      return {};
    }
    // Without all the subscripts the element stays open. Cells can hold anything, so the result is
    // Unknown, while an element of a double or logical array is at least a Number.
    if (!known || one_based.size() + 1 != n) return cell ? Val{} : of_kind(K::Number);
    const std::size_t linear = subscript(keyword, *found, one_based, keyword_path);
    if (linear == NONE) return {};
    // The content of the cell is treated like any value of the data, so a nested cell array
    // becomes a list of texts or a finding. The tag is left empty because it names the whole array
    // and would mislead in a fix.
    if (cell) return from_array(vorlan::cell(t, linear), found->where + "{" + number_text(linear + 1) + "}", "", keyword_path);
    return number(vorlan::element(t, linear));
  }

  // The linear index of the subscripts, or NONE after a finding when they fall outside.
  std::size_t subscript(const std::string &keyword, const Found &target, const std::vector<long long> &subs,
                        const Path &path) {
    // Elements are counted column by column. For a 2x3 array with subscripts 2 and 3, the first
    // adds 1 and sets the stride to 2, the second adds 2 * 2, and the 0-based result is 5, the
    // sixth element.
    const std::size_t total = vorlan::numel(target.array);
    const vorlan::Dims dims = vorlan::dims(target.array);
    std::string why;
    std::size_t linear = 0;
    std::size_t stride = 1;
    for (std::size_t j = 0; j < subs.size() && why.empty(); ++j) {
      // The last subscript may run over all the dimensions that are left: on a 2x3 array a single
      // subscript goes up to 6, and after a first subscript the second goes up to 3. A subscript
      // past the last dimension has extent 1. The test of the stride avoids a division by zero for
      // arrays with an empty dimension.
      const std::size_t extent =
          j + 1 == subs.size() ? (stride != 0 ? total / stride : 0) : (j < dims.size() ? dims[j] : 1);
      // Has to come before the comparison with the extent, which converts to unsigned and would
      // turn a negative subscript into a huge one.
      if (subs[j] < 1) why = "subscript " + number_text(j + 1) + " is " + std::to_string(subs[j]) + "; subscripts start at 1";
      else if (static_cast<unsigned long long>(subs[j]) > extent)
        why = "subscript " + number_text(j + 1) + " is " + std::to_string(subs[j]) + ", outside " + target.where +
              ", " + described(target.array);
      else linear += static_cast<std::size_t>(subs[j] - 1) * stride;
      stride *= j < dims.size() ? dims[j] : 1;
    }
    // Without subscripts the first element is read, at linear index 0, which fails only when there
    // is none.
    if (subs.empty() && total == 0) why = "it reads from " + target.where + ", which is empty";
    if (why.empty()) return linear;
    report(path, "subscript", true, "the index construct " + quoted(keyword) + " fails: " + why, target.where,
           "read an element that the data has: " + target.where + " has " + number_text(total) +
               (total == 1 ? " element" : " elements"));
    return NONE;
  }

  void index_target(const std::string &keyword, const Found &target, const Path &path) {
    if (!fresh(path, "index", true)) return;
    const ClassId id = vorlan::class_of(target.array);
    // Chosen by class, and the order matters: the sparse test stands before the last branch, which
    // assumes a full array of some other class.
    std::string fix;
    if (id == ClassId::Struct)
      fix = "go through a structure array with {'ForEach', " + quoted(keyword) +
            ", ...}; for one element only, put an If on '@1' in its body";
    else if (id == ClassId::Char) fix = "a text is read whole, with the tag " + quoted(keyword);
    else if (vorlan::is_sparse(target.array)) fix = "store the array as a full one";
    else fix = "store the numbers as doubles (in JSON, without a \"$class\")";
    report(path, "index", true,
           "the index construct " + quoted(keyword) + " reads " + target.where + ", " + described(target.array) +
               ", but it reads only cell arrays and double or logical arrays: the plug-in stops (\"Variable being "
               "indexed is not a cell array or full double array\")",
           target.where, fix);
  }

  Val expression(const vxArray *c, std::size_t n, const Path &path) {
    // Operands are pushed, and an operator takes its operands from the top and pushes the result.
    // {'%', '#a', 2, '+', 3, '*'} computes (a + 2) * 3. A text that is no operator is evaluated
    // like any other element.
    std::vector<Val> stack;
    for (std::size_t i = 1; i < n && !stopped_; ++i) {
      const vxArray *cell = vorlan::cell(c, i);
      const std::string op = is_char(cell) ? vorlan::text(cell) : std::string();
      if (!is_char(cell) || !is_expression_operator(op)) {
        stack.push_back(evaluate(cell, at(path, i)));
        continue;
      }
      const std::size_t needed = op == "!" ? 1 : 2;
      // Too few operands make the expression invalid. The stack is reduced to one Unknown, so the
      // remaining cells are still checked but their operators no longer give findings about
      // operands.
      if (stack.size() < needed) {
        stack.clear();
        stack.emplace_back();
        continue;
      }
      // Copied in the order they were pushed, so the left operand is operands[0]; '-', '/' and the
      // comparisons depend on that.
      std::vector<Val> operands(stack.end() - static_cast<long>(needed), stack.end());
      stack.resize(stack.size() - needed);
      stack.push_back(apply(op, operands, at(path, i)));
    }
    if (stopped_ || stack.empty()) return stopped_ ? Val{} : of_kind(K::Nothing);
    // The bottom entry is the value of the expression, and entries left above it are ignored:
    // {'%', 1, 2} yields 1.
    return stack[0];
  }

  Val apply(const std::string &op, const std::vector<Val> &operands, const Path &path) {
    const Val *array = nullptr;
    // An operand that is not followed makes the result Unknown before anything else is tested.
    // Otherwise a single array among the operands is enough to send the operation to the host.
    for (const Val &v : operands) {
      if (v.k == K::Unknown || v.k == K::Nothing) return {};
      if (v.k == K::Array) array = &v;
    }
    if (array != nullptr) {
      // The host's operator function computes it: the operands go to the host.
      for (const Val &v : operands)
        if (v.k == K::Texts) {
          list_to_host("the operator " + quoted(op), v, path);
          return {};
        }
      // The result is an array of unknown content, so `array` stays null. It keeps the data path
      // of an array operand, which lets written() and cat() still report that it cannot be
      // written.
      Val r = of_kind(K::Array);
      r.where = array->where;
      return r;
    }
    for (const Val &v : operands)
      if ((v.k == K::Text && !v.where.empty()) || v.k == K::Texts) {
        not_a_number(v, path, "an operand of " + quoted(op), "\"Trying to index a non-numeric value\"", "operand");
        return {};
      }
    // The first operand that is not a known number decides: an open Number gives an open Number,
    // and a text of the template's own gives Unknown.
    for (const Val &v : operands)
      if (v.k != K::Number || !v.known) return v.k == K::Number ? of_kind(K::Number) : Val{};
    // The operands are truncated but the result is not: 7.9 / 2 is computed as 7 / 2 and gives
    // 3.5. Division by zero gives an infinity or NaN, which truncated() later turns into an end of
    // the range or 0.
    const double a = static_cast<double>(truncated(operands[0].number));
    // Has to be handled before operands[1] is read, since this operator has one operand only.
    if (op == "!") return number(a == 0 ? 1 : 0);
    const double b = static_cast<double>(truncated(operands[1].number));
    if (op == "+") return number(a + b);
    if (op == "-") return number(a - b);
    if (op == "*") return number(a * b);
    if (op == "/") return number(a / b);
    if (op == "<") return number(a < b);
    if (op == ">") return number(a > b);
    if (op == "<=") return number(a <= b);
    if (op == ">=") return number(a >= b);
    return number(a != b);
  }

  // Shared by operators on arrays and by calls of host functions. All lists at one element count
  // as the same kind, so the first one is reported.
  void list_to_host(const std::string &what, const Val &v, const Path &path) {
    if (!fresh(path, "host list", true)) return;
    std::string fix = join_fix(v);
    if (fix.empty()) fix = "hand the host single numbers, texts or arrays";
    report(path, "host list", true,
           what + " gets " + what_is(v) +
               ", but the plug-in cannot hand a list of texts to a host function and stops (\"Argument type is "
               "not valid for a VORLAN function\")",
           v.where, fix);
  }

  Val call(std::string_view name, const std::vector<Val> &args, const Path &path) {
    // The report functions come first, so one of these names is not looked up among the host's
    // functions. Whatever the host would return is Unknown.
    if (const ReportFunctionRule *rule = find_report_function(name)) return report_call(*rule, args, path);
    if (!vorlan::has_function(name) || args.size() > MAX_VL_ARGS) return {};
    for (std::size_t k = 0; k < args.size(); ++k)
      if (args[k].k == K::Texts) {
        list_to_host("argument " + number_text(k + 1) + " of the host function " + quoted(name), args[k], path);
        break;
      }
    return {};
  }

  Val report_call(const ReportFunctionRule &rule, const std::vector<Val> &args, const Path &path) {
    const std::size_t n = args.size();
    // Extra arguments matter only where the rule says that they fail; otherwise the call goes on
    // and is read in its shortest form.
    const bool too_many = rule.max_args != ANY_ARG_COUNT && n > rule.max_args;
    if (n < rule.min_args || (too_many && rule.extra_args_fail)) return {};
    if (rule.yields == Yields::Nothing) return of_kind(K::Nothing);
    // Only exactly max_args arguments select the long form. With any other accepted count just the
    // first min_args are looked at: for a rule of 2 to 4 arguments, a call with 3 has two of them
    // checked.
    const bool most = n == rule.max_args;
    auto what = [&rule](std::size_t k) {
      return "argument " + number_text(k + 1) + " of " + rule.name + " (" + rule.arg_names[k] + ")";
    };
    // Recognised by the name of the first argument in the rule table, so changing that name there
    // would send these functions through the general checks below.
    if (std::string_view(rule.arg_names[0]) == "numerator") return ratio_call(rule, args, most, path, what);
    const std::uint32_t read = most ? rule.max_args : rule.min_args;
    for (std::uint32_t k = 0; k < read; ++k) {
      const Val &v = args[k];
      const ArgKind wanted = most ? rule.most[k] : rule.fewest[k];
      if (wanted == ArgKind::Number) {
        // The argument number is part of the kind because findings of one call share a path;
        // without it only the first bad argument would be reported.
        number_or_report(v, path, what(k), "argument " + number_text(k + 1));
      } else if (wanted == ArgKind::Text && v.k != K::Text && v.k != K::Unknown && v.k != K::Nothing &&
                 (!v.where.empty() || v.k == K::Texts)) {
        text_argument(v, path, what(k), "argument " + number_text(k + 1));
      }
    }
    return of_kind(K::Text);
  }

  // A list of texts is answered with a join where one can be given, a number with Cat, which turns
  // it into text. Other values get the general advice.
  void text_argument(const Val &v, const Path &path, const std::string &what, const std::string &kind) {
    if (!fresh(path, kind, true)) return;
    std::string fix;
    if (v.k == K::Texts) fix = join_fix(v);
    else if (v.k == K::Number) fix = "{'Cat', " + quoted(v.tag.empty() ? "#x" : v.tag) + "} makes a text of a number";
    if (fix.empty()) fix = "name a text of the data";
    report(path, kind, true, what + " is " + what_is(v) + ", not a single text: the plug-in stops (a failed check)",
           v.where, fix);
  }

  // The ratio functions and the bar graph: operands read by value_count, value_to_int
  // and value_at.
  template <typename What>
  Val ratio_call(const ReportFunctionRule &rule, const std::vector<Val> &args, bool most, const Path &path,
                 const What &what) {
    const bool bar = std::string_view(rule.name) == IN_BARGRAPH.name;
    // Texts of the data and lists fail in each form of these functions, so they are dealt with
    // before any elements are counted. A literal text of the template passes and later has the
    // count NONE.
    for (std::size_t k = 0; k < 2; ++k)
      if ((args[k].k == K::Text && !args[k].where.empty()) || args[k].k == K::Texts) {
        not_a_number(args[k], path, what(k), bar ? "\"Could not convert a value to integer\"" : "a failed check",
                     "argument " + number_text(k + 1));
        return {};
      }
    // A single number counts as 1 and an array by its elements. NONE stands for values not
    // followed, texts, and arrays an operator would compute.
    auto count = [](const Val &v) -> std::size_t {
      if (v.k == K::Number) return 1;
      if (v.k == K::Array && v.array != nullptr) return vorlan::numel(v.array);
      return NONE;
    };
    const std::size_t c1 = count(args[0]);
    const std::size_t c2 = count(args[1]);
    // A single number of the data read by value_to_int: an array of one element is none.
    auto single = [&](std::size_t k) {
      if (args[k].k == K::Array && !args[k].where.empty())
        not_a_number(args[k], path, what(k), "\"Could not convert a value to integer\"", "argument " + number_text(k + 1));
    };
    // Elements read by value_at, up to `upto` (NONE: the element number is not known).
    auto elements = [&](std::size_t k, std::size_t upto) {
      const Val &v = args[k];
      if (v.k != K::Array || v.array == nullptr || v.where.empty()) return;
      const ClassId id = vorlan::class_of(v.array);
      const std::size_t have = vorlan::numel(v.array);
      if (vorlan::is_sparse(v.array) || (id != ClassId::Double && id != ClassId::Logical)) {
        if (fresh(path, "argument " + number_text(k + 1), true))
          report(path, "argument " + number_text(k + 1), true,
                 what(k) + " is " + what_is(v) + ", whose elements the plug-in cannot read (\"Trying to index a "
                 "non-double or sparse VORLAN array\")",
                 v.where, "store the numbers as a double array (in JSON, without a \"$class\")");
      } else if (upto != NONE && (upto < 1 || upto > have)) {
        if (fresh(path, "argument " + number_text(k + 1), true))
          report(path, "argument " + number_text(k + 1), true,
                 what(k) + " is " + what_is(v) + ", which has no element " + std::to_string(static_cast<long long>(upto)) +
                     ": the plug-in stops (\"Trying to index outside the VORLAN array bounds\")",
                 v.where, "give arrays of the same length, or an element number that they have");
      }
    };
    if (most) {
      const Val &e = args[2];
      if (!number_or_report(e, path, what(2), "argument 3")) return {};
      // Held at 0 from below, because a negative number converted to an unsigned size would become
      // huge and could equal NONE. Element 0 is then reported as one the array does not have. An
      // unknown number gives NONE, and the range is not checked.
      const std::size_t k = e.k == K::Number && e.known ? static_cast<std::size_t>(std::max(0LL, truncated(e.number))) : NONE;
      for (std::size_t a = 0; a < 2; ++a) {
        const std::size_t c = a == 0 ? c1 : c2;
        // An operand with one element is read as a single number whatever the element number is;
        // only longer or empty arrays, and those of unknown count, go to elements().
        if (c == 1) single(a);
        else elements(a, k);
      }
      return of_kind(K::Text);
    }
    // The bar graph and two single operands yield one text. The bar graph reads both operands as
    // single numbers, so any array is reported there, whatever its length.
    if (bar || (c1 == 1 && c2 == 1)) {
      single(0);
      single(1);
      return of_kind(K::Text);
    }
    if (c1 == NONE || c2 == NONE) return {};
    if (c1 == 1) single(0);
    else elements(0, NONE);
    // With two arrays the first sets the number of texts, and the second fails at the first
    // element it lacks: lengths 3 and 2 give element 3. A longer second array is no failure, and
    // with a single first operand the second sets the number itself.
    if (c2 == 1) single(1);
    else elements(1, c1 != 1 && c2 < c1 ? c2 + 1 : NONE);
    Val list = of_kind(K::Texts);
    list.count = c1 == 1 ? c2 : c1;
    // The path is that of the operand that sets the length. The tag stays empty, since the texts
    // are made by the function and cannot be joined by reading a field; join_fix() then returns
    // nothing.
    list.where = (c1 == 1 ? args[1] : args[0]).where;
    return list;
  }

  Val cat(const vxArray *c, std::size_t n, const Path &path) {
    std::vector<Val> parts;
    // All parts are evaluated before any is judged, so the findings inside the parts come ahead of
    // those about joining them.
    for (std::size_t i = 1; i < n && !stopped_; ++i) parts.push_back(evaluate(vorlan::cell(c, i), at(path, i)));
    if (stopped_) return {};
    for (std::size_t i = 1; i < n; ++i) {
      const Val &v = parts[i - 1];
      const Path part = at(path, i);
      // A list of one text loses nothing when its first is taken, and an empty list is not
      // reported here either.
      if (v.k == K::Texts && v.count > 1 && fresh(part, "first text", false)) {
        std::string fix = join_fix(v);
        if (fix.empty()) fix = "give the function an element number, so that it yields one text, or write the list outside Cat";
        report(part, "first text", false,
               "Cat joins only the first of " + what_is(v) + ": silently wrong", v.where, fix);
      } else if (v.k == K::Array && !v.where.empty()) {
        unwritable(v, part, true);
      }
    }
    // The joined text has no data path, so constructs around it treat it as the template's own.
    return of_kind(K::Text);
  }

  Val cellformat(const vxArray *c, std::size_t n, const Path &path) {
    if (n < 2) return of_kind(K::Nothing);
    if (n > 2) {
      // Span and alignment are evaluated before the content in cell 1. When either fails the
      // content is not walked, so the order decides which findings appear.
      const Val span = evaluate(vorlan::cell(c, 2), at(path, 2));
      if (!number_or_report(span, at(path, 2), "the CellFormat span", "span")) return of_kind(K::Nothing);
    }
    if (n > 3) {
      const Val align = evaluate(vorlan::cell(c, 3), at(path, 3));
      if (align.k != K::Text && align.k != K::Unknown && align.k != K::Nothing &&
          (!align.where.empty() || align.k == K::Texts)) {
        text_argument(align, at(path, 3), "the CellFormat alignment", "alignment");
        return of_kind(K::Nothing);
      }
    }
    // The content is written here and the construct yields Nothing; returning its value instead
    // would have the caller judge it a second time.
    if (!stopped_) written(vorlan::cell(c, 1), at(path, 1));
    return of_kind(K::Nothing);
  }

  void subject_not_structure(const std::string &target, const Found &subject, const Path &path) {
    if (!fresh(path, "subject", true)) return;
    std::string fix = "a ForEach goes through a structure array (in JSON, an array of objects): make " +
                      subject.where + " one, with the fields that the body reads";
    // A list of texts needs no loop to be written, so the tag alone is offered. The scan reuses
    // the cached result if this list was read before.
    if (is_cell(subject.array) && first_non_text(subject.array, path) == NONE)
      fix += "; a list of texts is written as cells, one per text, by the tag " + quoted(target) + " itself";
    report(path, "subject", true,
           "the ForEach subject " + subject.where + " is " + described(subject.array) +
               ", not a structure array: the plug-in stops (vxIsStruct(subNode))",
           subject.where, fix);
  }

  Val foreach(const vxArray *c, std::size_t n, const Path &path) {
    const Val nothing = of_kind(K::Nothing);
    const Path keyword_path = at(path, 0);
    // Without a body, or with a target that is no '#' text, there is nothing to walk.
    if (n < 3 || !is_char(vorlan::cell(c, 1))) return nothing;
    const std::string target = vorlan::text(vorlan::cell(c, 1));
    if (!target.starts_with('#')) return nothing;
    // A target starting with "#." loops over the data itself. This is possible only outside any
    // loop over a field, hence the test of named_ below.
    const bool over_data = target.size() > 1 && target[1] == '.';
    if ((over_data && named_ > 0) || levels_.size() > MAX_FOREACH_LEVELS || loops_.size() >= MAX_LOOPS ||
        (!over_data && named_ >= MAX_NAMED_LEVELS))
      return nothing; // found without data
    // Resolved before the new level is pushed, so the target is read relative to the enclosing
    // loop. Its findings carry the path of the keyword, not that of the target's cell.
    const std::optional<Found> subject = resolve(target, keyword_path);
    // Has to come before the structure test: an empty subject of any class, such as the empty
    // double made from JSON's null, just means that the body does not run.
    if (!subject || vorlan::is_empty(subject->array)) return nothing;
    if (!is_struct(subject->array)) {
      subject_not_structure(target, *subject, keyword_path);
      return {};
    }
    // The three pieces of loop state are entered together and undone together below, also when the
    // walk has stopped. The size of loops_ is read here before the push, which makes it the place
    // of this loop.
    levels_.push_back({subject->array, subject->where, 0, !over_data, target, loops_.size()});
    loops_.push_back(0);
    if (!over_data) ++named_;
    const std::size_t count = vorlan::numel(subject->array);
    for (std::size_t e = 0; e < count && !stopped_; ++e) {
      // Both are needed: tags read the index of the level, and '@' reads the loop counter.
      levels_.back().index = e;
      loops_.back() = e;
      for (std::size_t i = 2; i < n && !stopped_; ++i) written(vorlan::cell(c, i), at(path, i));
    }
    if (!over_data) --named_;
    loops_.pop_back();
    levels_.pop_back();
    return nothing;
  }

  Val forn(const vxArray *c, std::size_t n, const Path &path) {
    const Val nothing = of_kind(K::Nothing);
    if (n < 2) return nothing;
    const Path keyword_path = at(path, 0);
    // Evaluated even if there is no body or the nesting is too deep, so findings in the count
    // itself are still made.
    const Val count = evaluate(vorlan::cell(c, 1), keyword_path);
    if (n < 3 || loops_.size() >= MAX_LOOPS || stopped_) return nothing;
    if (count.k != K::Number && count.k != K::Unknown) {
      if (count.k != K::Nothing && (!count.where.empty() || count.k == K::Texts))
        not_a_number(count, keyword_path, "the ForN count", "a failed check", "count");
      return {};
    }
    const bool known = count.k == K::Number && count.known;
    // A count of 3.9 runs three times, zero or less not at all. An unknown count walks the body
    // once, with failures as warnings. A huge count needs no limit of its own, since each pass
    // evaluates at least one cell and so comes to the step limit.
    const long long times = known ? truncated(count.number) : 1;
    if (!known) ++uncertain_;
    // Only a counter is added and no level, so tags in the body still mean the element of the
    // enclosing ForEach.
    loops_.push_back(0);
    for (long long t = 0; t < times && !stopped_; ++t) {
      loops_.back() = static_cast<std::size_t>(t);
      for (std::size_t i = 2; i < n && !stopped_; ++i) written(vorlan::cell(c, i), at(path, i));
    }
    loops_.pop_back();
    if (!known) --uncertain_;
    return nothing;
  }

  Val conditional(const vxArray *c, std::size_t n, const Path &path) {
    const Val nothing = of_kind(K::Nothing);
    if (n < 2) return nothing;
    const Val condition = evaluate(vorlan::cell(c, 1), at(path, 1));
    if (stopped_) return {};
    if (!number_or_report(condition, at(path, 1), "the If condition", "condition")) return {};
    // A condition without a value takes neither branch, unlike an unknown one, which walks both.
    if (condition.k == K::Nothing) return {};
    // 0 can mean "no Else" because cell 0 holds the keyword. The search does not stop at the first
    // hit, so with several the last "Else" divides the branches.
    std::size_t marker = 0;
    for (std::size_t i = 2; i < n; ++i)
      if (is_char(vorlan::cell(c, i)) && vorlan::text(vorlan::cell(c, i)) == "Else") marker = i;
    const bool known = condition.k == K::Number && condition.known;
    // Truncated first, as integers are elsewhere, so 0.5 counts as false and -1 as true.
    const bool yes = known && truncated(condition.number) != 0;
    if (!known) ++uncertain_;
    // Cells 2 up to the marker are the true branch, those after it the other one. When the
    // condition is not known both are walked, and failures in them are reported as warnings.
    if (!known || yes)
      for (std::size_t i = 2; i < (marker != 0 ? marker : n) && !stopped_; ++i) written(vorlan::cell(c, i), at(path, i));
    if ((!known || !yes) && marker != 0)
      for (std::size_t i = marker + 1; i < n && !stopped_; ++i) written(vorlan::cell(c, i), at(path, i));
    if (!known) --uncertain_;
    return nothing;
  }
};

} // namespace

std::vector<std::string> nearest_names(std::string_view name, const std::vector<std::string> &names) {
  return NameIndex(names).nearest(name);
}

void check_with_data(const vxArray *format, const vxArray *data, std::vector<Finding> &out) {
  // The walk lives for this one call, and its findings are added after whatever `out` already
  // holds. Neither the template nor the data is changed or kept.
  DataWalk(data, out).run(format);
}

} // namespace ht_cli::check_walk
