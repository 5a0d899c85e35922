// JUnit XML test results read as host arrays, with Debian's expat: suites in file
// order, each with its cases, the counts taken from the cases.
#include "readers/junit.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlan/errors.h"
#include "vorlan/internal.h"

namespace vorlan {

namespace {

enum class Status { Passed, Skipped, Failed, Error };

const char *status_text(Status s) {
  switch (s) {
  case Status::Passed: return "passed";
  case Status::Skipped: return "skipped";
  case Status::Failed: return "failed";
  case Status::Error: return "error";
  }
  return "passed";
}

struct Tally {
  double tests = 0, passed = 0, failed = 0, errors = 0, skipped = 0, flaky = 0;
  // `by` is 1 to count a case, -1 to take it back (an attempt that a later one stands for).
  void add(Status s, bool is_flaky, double by = 1) {
    tests += by;
    flaky += is_flaky ? by : 0;
    switch (s) {
    case Status::Passed: passed += by; break;
    case Status::Failed: failed += by; break;
    case Status::Error: errors += by; break;
    case Status::Skipped: skipped += by; break;
    }
  }
  void add(const Tally &t) {
    tests += t.tests;
    passed += t.passed;
    failed += t.failed;
    errors += t.errors;
    skipped += t.skipped;
    flaky += t.flaky;
  }
  void set(vxArray *s, std::size_t i) const {
    set_field(s, i, "tests", make_scalar(tests));
    set_field(s, i, "passed", make_scalar(passed));
    set_field(s, i, "failed", make_scalar(failed));
    set_field(s, i, "errors", make_scalar(errors));
    set_field(s, i, "skipped", make_scalar(skipped));
    set_field(s, i, "flaky", make_scalar(flaky));
  }
};

// The fields of a case, in the order of its structure array.
enum CaseField : std::size_t {
  kName,
  kClassname,
  kFile,
  kLine,
  kTime,
  kStatus,
  kMessage,
  kText,
  kSystemOut,
  kSystemErr,
  kAttempts,
  kFlaky,
  kCaseFields
};
const std::vector<std::string> &case_field_names() {
  static const std::vector<std::string> names = {"name",   "classname", "file", "line",      "time",
                                                 "status", "message",   "text", "systemOut", "systemErr",
                                                 "attempts", "flaky"};
  return names;
}

// The cases of a suite as the host arrays of their fields, case after case, owned here
// until they become the children of the suite's structure array of cases: each value is
// made once, from the text expat hands over, and never copied.
class CaseValues {
public:
  CaseValues() = default;
  CaseValues(CaseValues &&other) noexcept : arrays_(std::move(other.arrays_)) { other.arrays_.clear(); }
  CaseValues &operator=(CaseValues &&other) noexcept {
    if (this != &other) {
      destroy();
      arrays_.clear();
      arrays_.swap(other.arrays_);
    }
    return *this;
  }
  CaseValues(const CaseValues &) = delete;
  CaseValues &operator=(const CaseValues &) = delete;
  ~CaseValues() { destroy(); }

  std::size_t cases() const { return arrays_.size() / kCaseFields; }
  // A new case, its fields empty until set.
  void add_case() { arrays_.resize(arrays_.size() + kCaseFields, nullptr); }
  // Sets field k of the last case, taking `value` over.
  void set(std::size_t k, ArrayPtr value) { set_at(cases() - 1, k, std::move(value)); }
  // Sets field k of case c.
  void set_at(std::size_t c, std::size_t k, ArrayPtr value) {
    vxArray *&slot = arrays_[c * kCaseFields + k];
    detail::destroy_tree(slot);
    slot = value.release();
    slot->owner = detail::Owner::Parent;
  }
  const vxArray *at(std::size_t c, std::size_t k) const { return arrays_[c * kCaseFields + k]; }
  // Case c becomes the last case, which is no longer there after it.
  void replace_with_last(std::size_t c) {
    const std::size_t last = (cases() - 1) * kCaseFields;
    for (std::size_t k = 0; k < kCaseFields; ++k) {
      detail::destroy_tree(arrays_[c * kCaseFields + k]);
      arrays_[c * kCaseFields + k] = arrays_[last + k];
    }
    arrays_.resize(last);
  }
  // The 1xN structure array of the cases, which takes the values over.
  ArrayPtr take() {
    ArrayPtr out(detail::new_array(ClassId::Struct, 1, cases()));
    detail::ArrayExtra &x = out->x();
    x.field_names = case_field_names();
    if (arrays_.capacity() / 2 > arrays_.size()) arrays_.shrink_to_fit();
    x.children = std::move(arrays_);
    arrays_.clear();
    return out;
  }

private:
  void destroy() noexcept {
    for (vxArray *a : arrays_) detail::destroy_tree(a);
  }
  std::vector<vxArray *> arrays_;
};

struct SuiteData {
  std::string name, timestamp;
  std::optional<double> time; // its attribute
  double case_seconds = 0;    // the sum of its cases' times, in their order
  Tally tally;
  CaseValues values; // while it is read
  ArrayPtr cases;    // once it is read
  bool holds_suites = false;
  // While it is read: its cases by class and name, for the attempts of one test (a
  // runner's reruns) to make one case.
  struct Seen {
    std::size_t index;
    Status status;
    bool flaky;
    double attempts;
  };
  std::unordered_map<std::string, Seen> seen;

  // Its attribute, or its cases' where it has none or says 0 (CTest writes time="0").
  double seconds() const { return time && *time != 0 ? *time : case_seconds; }
};

} // namespace

namespace detail {
struct JunitState {
  std::optional<std::string> name; // of the first root that has one
  // A deque: it grows without moving what it holds, and the value is made of it suite
  // by suite, each suite let go of as soon as its part of the value is made.
  std::deque<SuiteData> suites;
  double time = 0;
  bool any_file = false;
  std::size_t read_bytes = 0;              // of the files read
  std::size_t charged = kJunitCommandBytes; // what all that is read takes at the peak

  std::size_t budget() const {
    if (read_bytes > (std::numeric_limits<std::size_t>::max() - kJunitBytesExtra) / kJunitBytesPerByte)
      return std::numeric_limits<std::size_t>::max();
    return kJunitBytesPerByte * read_bytes + kJunitBytesExtra;
  }
};
} // namespace detail

namespace {

// What an open element is, for what its children and text mean.
enum class Kind { Root, Suite, Case, Outcome, CaseOutput, CaseErrors, Rerun, RerunText, Other };

struct Open {
  Kind kind;
  std::size_t suite = 0; // Suite: its index
  bool through = false;  // a <testsuites> inside the root, read as the element around it
};

constexpr std::size_t npos = static_cast<std::size_t>(-1);
// The text is handed to expat in pieces of this size (its lengths are ints).
constexpr std::size_t kPiece = std::size_t{1} << 24;
// The room a text of the open case keeps for the next one.
constexpr std::size_t kKeptText = 4096;
// The most outcome elements of one case that are kept: a GoogleTest loop of failed
// assertions writes one each.
constexpr std::size_t kMostOutcomes = 1000;

// A text from the file, for a message: control characters as \xHH, and at most 60
// bytes of it.
std::string shown(std::string_view text) {
  constexpr std::size_t kMost = 60;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kMost; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      static constexpr char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += text[i];
    }
  }
  if (text.size() > kMost) out += "...";
  return out;
}

// The last component of a file's path, for the suite of the cases outside any suite.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const char *attribute(const XML_Char **atts, const char *name) {
  for (const XML_Char **a = atts; *a != nullptr; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a number that from_chars finds out of range (in its general form) is too
// small for a double rather than too large: whether its first digit that is not 0,
// moved by its exponent, stands below the units.
bool below_units(std::string_view digits) {
  constexpr long long kFar = 1'000'000'000;
  std::size_t i = digits.empty() || digits[0] != '-' ? 0 : 1;
  long long place = 0; // of the first digit that is not 0, 0 for the units
  bool found = false;
  long long whole = 0; // digits before the point, after the first that is not 0
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    if (found || digits[i] != '0') {
      found = true;
      if (whole < kFar) ++whole;
    }
  if (found) place = whole - 1;
  if (i < digits.size() && digits[i] == '.') {
    for (++i; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
      if (!found && place > -kFar) --place;
      if (!found && digits[i] != '0') found = true;
    }
  }
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    const bool minus = i < digits.size() && digits[i] == '-';
    if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) ++i;
    long long exponent = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
      if (exponent < kFar) exponent = exponent * 10 + (digits[i] - '0');
    place += minus ? -exponent : exponent;
  }
  return place < 0;
}

// A number as a time or line attribute holds it: blanks around it allowed, and commas
// between digits dropped (Surefire writes "1,234.5" for long runs). A number too small
// for a double (1e-400) is 0, as a double can hold it.
std::optional<double> number_of(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' && i > 0 && i + 1 < text.size() && text[i - 1] >= '0' && text[i - 1] <= '9' &&
        text[i + 1] >= '0' && text[i + 1] <= '9')
      continue;
    digits += text[i];
  }
  if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
  double value = 0;
  const char *end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range && stop == end && below_units(digits)) return 0.0;
  if (digits.empty() || error != std::errc() || stop != end || value != value) return std::nullopt;
  return value;
}

class ResultsParser {
public:
  ResultsParser(detail::JunitState &state, std::string_view text, std::string_view source)
      : state_(state), text_(text), source_(source), first_suite_(state.suites.size()),
        read_before_(state.read_bytes), charged_before_(state.charged) {}
  ~ResultsParser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  ResultsParser(const ResultsParser &) = delete;
  ResultsParser &operator=(const ResultsParser &) = delete;

  void run() {
    try {
      parse();
    } catch (...) {
      // Nothing of a file that could not be read stays.
      state_.suites.resize(first_suite_);
      state_.read_bytes = read_before_;
      state_.charged = charged_before_;
      throw;
    }
  }

private:
  void parse() {
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &ResultsParser::on_start, &ResultsParser::on_end);
    XML_SetCharacterDataHandler(parser_, &ResultsParser::on_text);
    XML_SetStartDoctypeDeclHandler(parser_, &ResultsParser::on_doctype);
    XML_SetEntityDeclHandler(parser_, &ResultsParser::on_entity);
    // No parameter entities and no external entity is ever read: the default, said.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    // The file's own bytes are held while it is read, and stand for what expat takes.
    state_.read_bytes += text_.size();
    add_charge(kJunitFileBytesPerByte, text_.size());

    std::size_t at = 0;
    do {
      const std::size_t n = std::min(kPiece, text_.size() - at);
      const bool last = at + n == text_.size();
      if (XML_Parse(parser_, text_.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) {
        if (failure_) std::rethrow_exception(failure_);
        xml_error();
      }
      at += n;
    } while (at < text_.size());
    if (failure_) std::rethrow_exception(failure_);
    state_.any_file = true;
    if (root_name_ && !state_.name) state_.name = *root_name_;
    if (root_time_ && *root_time_ != 0) {
      state_.time += *root_time_;
    } else {
      for (std::size_t i = first_suite_; i < state_.suites.size(); ++i)
        if (top_level_[i - first_suite_]) state_.time += state_.suites[i].seconds();
    }
    // Suites that hold only suites are stood for by those; mocha's "Root Suite", which
    // holds nothing, is no suite of the run.
    std::size_t kept = first_suite_;
    for (std::size_t i = first_suite_; i < state_.suites.size(); ++i) {
      SuiteData &s = state_.suites[i];
      if ((s.holds_suites || s.name == "Root Suite") && vorlan::numel(s.cases.get()) == 0) continue;
      if (kept != i) state_.suites[kept] = std::move(s);
      ++kept;
    }
    state_.suites.resize(kept);
  }

  // expat's own error, at its place.
  [[noreturn]] void xml_error() {
    const XML_Error code = XML_GetErrorCode(parser_);
    std::string message;
    if (code == XML_ERROR_NO_ELEMENTS)
      message = depth_ > 0 ? "expected </" + root_element_ + ">: the file ends before its root element is closed"
                           : "expected <testsuites> or <testsuite>: the file holds no element";
    else
      message = std::string("malformed XML: ") + XML_ErrorString(code);
    throw NotationError(std::string(source_), XML_GetCurrentLineNumber(parser_),
                        XML_GetCurrentColumnNumber(parser_) + 1, message);
  }

  // Called from a handler: the parse stops, and run() throws the error.
  void fail(const std::string &message) {
    if (failure_) return;
    failure_ = std::make_exception_ptr(NotationError(std::string(source_), XML_GetCurrentLineNumber(parser_),
                                                     XML_GetCurrentColumnNumber(parser_) + 1, message));
    XML_StopParser(parser_, XML_FALSE);
  }

  // Runs a handler's work; an exception (no memory) must not pass through expat.
  template <class Work> static void guarded(void *data, Work work) {
    auto *self = static_cast<ResultsParser *>(data);
    if (self->failure_) return;
    try {
      work(*self);
    } catch (...) {
      self->failure_ = std::current_exception();
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }

  static void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
    guarded(data, [&](ResultsParser &self) { self.start(name, atts); });
  }
  static void XMLCALL on_end(void *data, const XML_Char *) {
    guarded(data, [&](ResultsParser &self) { self.end(); });
  }
  static void XMLCALL on_text(void *data, const XML_Char *s, int len) {
    guarded(data, [&](ResultsParser &self) { self.text(std::string_view(s, static_cast<std::size_t>(len))); });
  }
  static void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    guarded(data, [&](ResultsParser &self) {
      self.fail("a DOCTYPE declaration: test results need none, and for safety no DTD or entity "
                "declaration is read");
    });
  }
  static void XMLCALL on_entity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                const XML_Char *, const XML_Char *, const XML_Char *) {
    guarded(data, [&](ResultsParser &self) { self.fail("an entity declaration: for safety none is read"); });
  }

  void add_charge(std::size_t times, std::size_t bytes) {
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::size_t add = bytes > most / times ? most : times * bytes;
    state_.charged = add > most - state_.charged ? most : state_.charged + add;
  }

  // Counts what a suite, a case or a text takes at the peak; false, and the parse
  // stopped, when the files read may not take that much.
  bool charge(std::size_t bytes) {
    add_charge(1, bytes);
    if (state_.charged <= state_.budget()) return true;
    fail("too much to keep for the size of the results: their suites, cases and texts come to " +
         std::to_string(state_.charged) + " bytes at the peak, more than " + std::to_string(kJunitBytesPerByte) +
         " for each byte read and 64 MiB (" + std::to_string(state_.budget()) + ")");
    return false;
  }

  // What a kept text takes at the peak, in the value and on the page: two bytes for
  // each byte of it escaped ('"' as "&quot;"; '=' counted as "&#61;" too).
  static std::size_t text_cost(std::string_view text) {
    std::size_t bytes = text.size();
    for (const char c : text) {
      switch (c) {
      case '"': bytes += 5; break;
      case '&':
      case '\'':
      case '=': bytes += 4; break;
      case '<':
      case '>': bytes += 3; break;
      default: break;
      }
    }
    return 2 * bytes;
  }

  std::optional<double> number_attribute(const XML_Char **atts, const char *name, const char *what) {
    const char *value = attribute(atts, name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::optional<double> n = number_of(value);
    if (!n) fail(std::string("expected ") + what + " in " + name + "=\"" + shown(value) + "\"");
    return n;
  }

  static std::string_view text_attribute(const XML_Char **atts, const char *name) {
    const char *value = attribute(atts, name);
    return value == nullptr ? std::string_view() : std::string_view(value);
  }

  void start(std::string_view name, const XML_Char **atts) {
    if (++depth_ > kJunitMaxDepth) {
      fail("elements nested deeper than " + std::to_string(kJunitMaxDepth));
      return;
    }
    if (open_.empty()) {
      root_element_ = std::string(name.substr(0, 200));
      if (name == "testsuites") {
        if (const char *n = attribute(atts, "name"); n != nullptr && *n != '\0') root_name_ = n;
        root_time_ = number_attribute(atts, "time", "a number of seconds");
        open_.push_back({Kind::Root});
      } else if (name == "testsuite") {
        if (const char *n = attribute(atts, "name"); n != nullptr && *n != '\0') root_name_ = n;
        start_suite(atts);
      } else {
        fail("expected <testsuites> or <testsuite> as the root element, not <" + shown(name) + ">");
      }
      return;
    }
    Open &parent = open_.back();
    switch (parent.kind) {
    case Kind::Root:
    case Kind::Suite:
      if (name == "testsuite") {
        if (parent.kind == Kind::Suite) state_.suites[parent.suite].holds_suites = true;
        start_suite(atts);
      } else if (name == "testcase") {
        start_case(parent, atts);
      } else if (name == "testsuites") {
        // Read through: what it holds is the element's around it.
        Open through = parent;
        through.through = true;
        open_.push_back(through);
      } else {
        open_.push_back({Kind::Other});
      }
      return;
    case Kind::Rerun:
      // Surefire's stack of the run; its outputs are read over.
      open_.push_back({name == "stackTrace" ? Kind::RerunText : Kind::Other});
      return;
    case Kind::Case:
      if (name == "failure" || name == "error" || name == "skipped") {
        start_outcome(name, atts);
      } else if (name == "system-out") {
        open_.push_back({Kind::CaseOutput});
      } else if (name == "system-err") {
        open_.push_back({Kind::CaseErrors});
      } else if (name == "flakyFailure" || name == "flakyError" || name == "rerunFailure" || name == "rerunError") {
        start_rerun(name, atts);
      } else if (name == "testcase" || name == "testsuite") {
        fail("expected </testcase> before <" + std::string(name) + ">");
      } else {
        open_.push_back({Kind::Other});
      }
      return;
    default:
      open_.push_back({Kind::Other});
    }
  }

  void start_suite(const XML_Char **atts) {
    SuiteData suite;
    suite.name = text_attribute(atts, "name");
    suite.timestamp = text_attribute(atts, "timestamp");
    suite.time = number_attribute(atts, "time", "a number of seconds");
    if (failure_ || !charge(kJunitSuiteBytes + text_cost(suite.name) + text_cost(suite.timestamp))) return;
    top_level_.push_back(open_.empty() || open_.back().kind == Kind::Root);
    state_.suites.push_back(std::move(suite));
    open_.push_back({Kind::Suite, state_.suites.size() - 1});
  }

  void start_case(const Open &parent, const XML_Char **atts) {
    if (parent.kind == Kind::Root && loose_ == npos) {
      SuiteData loose;
      loose.name = root_name_.value_or(std::string(file_name(source_)));
      if (!charge(kJunitSuiteBytes + text_cost(loose.name))) return;
      state_.suites.push_back(std::move(loose));
      top_level_.push_back(true);
      loose_ = state_.suites.size() - 1;
    }
    const std::size_t suite = parent.kind == Kind::Root ? loose_ : parent.suite;
    const std::optional<double> line = number_attribute(atts, "line", "a line number");
    const double time = number_attribute(atts, "time", "a number of seconds").value_or(0);
    const std::string_view name = text_attribute(atts, "name"), classname = text_attribute(atts, "classname"),
                           file = text_attribute(atts, "file");
    // The class and the file count twice: the report's row says them around the name.
    if (failure_ ||
        !charge(kJunitCaseBytes + text_cost(name) + 2 * text_cost(classname) + 2 * text_cost(file)))
      return;
    // Said not to have run: GoogleTest's status="notrun" (disabled) and result="skipped"
    // or "suppressed", CTest's status="notrun" and "disabled".
    const std::string_view status = text_attribute(atts, "status"), result = text_attribute(atts, "result");
    status_ = status == "notrun" || status == "disabled" || status == "skipped" || result == "skipped" ||
                      result == "suppressed"
                  ? Status::Skipped
                  : Status::Passed;
    outcomes_.clear();
    reruns_.clear();
    case_output_.clear();
    case_errors_.clear();
    case_key_.assign(classname).append(1, '\0').append(name);
    SuiteData &s = state_.suites[suite];
    s.values.add_case();
    s.values.set(kName, make_string(name));
    s.values.set(kClassname, make_string(classname));
    s.values.set(kFile, make_string(file));
    s.values.set(kLine, make_scalar(line.value_or(0)));
    s.values.set(kTime, make_scalar(time));
    s.case_seconds += time;
    open_.push_back({Kind::Case, suite});
  }

  // <failure>, <error> or <skipped>, kept until the case ends, when the strongest kind
  // decides the status: error before failure before skipped.
  void start_outcome(std::string_view name, const XML_Char **atts) {
    const Status s = name == "error" ? Status::Error : name == "failure" ? Status::Failed : Status::Skipped;
    if (outcomes_.size() == kMostOutcomes) {
      // The text of what is kept says that more were there; the rest are read over.
      outcomes_.back().more = true;
      open_.push_back({Kind::Other});
      return;
    }
    Outcome &o = outcomes_.emplace_back();
    o.status = s;
    o.message = text_attribute(atts, "message");
    open_.push_back({Kind::Outcome});
  }

  // Surefire's <flakyFailure> and <flakyError> (a run that failed before one passed),
  // <rerunFailure> and <rerunError> (a rerun that failed too).
  void start_rerun(std::string_view name, const XML_Char **atts) {
    if (reruns_.size() == kMostOutcomes) {
      open_.push_back({Kind::Other});
      return;
    }
    Rerun &r = reruns_.emplace_back();
    r.flaky = name.starts_with("flaky");
    r.error = name.ends_with("Error");
    r.message = text_attribute(atts, "message");
    open_.push_back({Kind::Rerun});
  }

  // The status, message and text of the open case from its outcome elements. Several of
  // the deciding kind (GoogleTest writes a <failure> per failed assertion) join their
  // texts, one after another on lines of their own, the message the first one's; a test
  // that failed and erred (pytest: a failed test whose teardown erred) has the other
  // kind's elements after them, each as a line "failure: MESSAGE" and its text.
  void decide() {
    message_.clear();
    case_text_.clear();
    for (const Outcome &o : outcomes_) status_ = std::max(status_, o.status);
    bool first = true;
    for (const Outcome &o : outcomes_) {
      if (o.status != status_) continue;
      if (first) message_ = o.message;
      else case_text_ += '\n';
      first = false;
      case_text_ += o.text;
    }
    if (status_ == Status::Failed || status_ == Status::Error) {
      for (const Outcome &o : outcomes_) {
        if (o.status == status_ || o.status == Status::Skipped) continue;
        if (!case_text_.empty()) case_text_ += '\n';
        case_text_ += o.status == Status::Error ? "error: " : "failure: ";
        case_text_ += o.message;
        if (!o.text.empty()) case_text_.append("\n").append(o.text);
      }
    }
    if (!outcomes_.empty() && outcomes_.back().more) case_text_ += "\n(and more, not kept)";
    // Surefire's runs before the last: a test that passed after them is flaky, its
    // message the first failed run's; one that failed them all has each after its text.
    attempts_ = 1 + static_cast<double>(reruns_.size());
    flaky_ = false;
    if (reruns_.empty()) return;
    const bool passed = status_ == Status::Passed;
    std::string runs;
    std::size_t n = 0;
    for (const Rerun &r : reruns_) {
      if (r.flaky != passed) continue;
      if (passed && n == 0) message_ = r.message;
      if (!runs.empty()) runs += '\n';
      runs += "run " + std::to_string(++n) + (r.error ? ": error: " : ": failure: ") + r.message;
      if (!r.text.empty()) runs.append("\n").append(r.text);
    }
    flaky_ = passed && n > 0;
    if (runs.empty()) return;
    if (passed) case_text_ = std::move(runs);
    else case_text_.append(case_text_.empty() ? "" : "\n").append(runs);
  }

  void end() {
    --depth_;
    const Open closed = open_.back();
    open_.pop_back();
    if (closed.through) return;
    if (closed.kind == Kind::Suite) {
      finish(state_.suites[closed.suite]);
    } else if (closed.kind == Kind::Root) {
      if (loose_ != npos) finish(state_.suites[loose_]);
    } else if (closed.kind == Kind::Case) {
      decide();
      const bool failing = status_ == Status::Failed || status_ == Status::Error;
      // A failure without a text of its own (CTest's) takes the test's output. The
      // outputs are kept for the failing tests only: they say why; the others' are not
      // read.
      if (failing && case_text_.empty()) case_text_.swap(case_output_);
      if (!failing) {
        case_output_.clear();
        case_errors_.clear();
      }
      // The message counts twice where the report's row says why (a failing, skipped or
      // flaky test), with room for the lines of the text that stand in for an empty one.
      const std::size_t reason =
          status_ == Status::Passed && !flaky_ ? 0 : text_cost(message_) + (failing ? kJunitReasonBytes : 0);
      if (!charge(text_cost(message_) + reason + text_cost(case_text_) + text_cost(case_output_) +
                  text_cost(case_errors_)))
        return;
      SuiteData &s = state_.suites[closed.suite];
      s.values.set(kStatus, make_string(status_text(status_)));
      s.values.set(kMessage, make_string(message_));
      s.values.set(kText, make_string(case_text_));
      s.values.set(kSystemOut, make_string(case_output_));
      s.values.set(kSystemErr, make_string(case_errors_));
      s.values.set(kAttempts, make_scalar(attempts_));
      s.values.set(kFlaky, make_logical(flaky_));
      merge_attempts(s);
      // A long output or text is not kept for the next case.
      for (std::string *kept : {&case_output_, &case_errors_, &case_text_, &message_})
        if (kept->capacity() > kKeptText) std::string().swap(*kept);
      if (outcomes_.capacity() > kMostOutcomes) std::vector<Outcome>().swap(outcomes_);
      if (reruns_.capacity() > kMostOutcomes) std::vector<Rerun>().swap(reruns_);
      outcomes_.clear();
      reruns_.clear();
    }
  }

  // The case just read is another attempt of a test of the suite when one of the same
  // class and name came before (gotestsum --rerun-fails, pytest-rerunfailures write one
  // per run): it takes the earlier one's place, with the attempts' count and time added
  // up. Passed after a failed attempt, it is flaky, and keeps the failed one's message
  // and text.
  void merge_attempts(SuiteData &s) {
    const std::size_t last = s.values.cases() - 1;
    // A test with no name is no test's attempt: nothing tells it apart from others.
    if (case_key_.size() == case_key_.find('\0') + 1) {
      s.tally.add(status_, flaky_);
      return;
    }
    const auto [it, fresh] = s.seen.try_emplace(case_key_, SuiteData::Seen{last, status_, flaky_, attempts_});
    if (fresh) {
      s.tally.add(status_, flaky_);
      return;
    }
    SuiteData::Seen &earlier = it->second;
    const std::size_t j = earlier.index;
    const bool failed_before =
        earlier.flaky || earlier.status == Status::Failed || earlier.status == Status::Error;
    const bool flaky = status_ == Status::Passed && (flaky_ || failed_before);
    const double attempts = earlier.attempts + attempts_;
    const double time = element(s.values.at(j, kTime), 0) + element(s.values.at(last, kTime), 0);
    ArrayPtr message, text;
    if (flaky && !flaky_) {
      message = copy(s.values.at(j, kMessage));
      text = copy(s.values.at(j, kText));
    }
    s.tally.add(earlier.status, earlier.flaky, -1);
    s.values.replace_with_last(j);
    s.values.set_at(j, kTime, make_scalar(time));
    s.values.set_at(j, kAttempts, make_scalar(attempts));
    s.values.set_at(j, kFlaky, make_logical(flaky));
    if (message) {
      s.values.set_at(j, kMessage, std::move(message));
      s.values.set_at(j, kText, std::move(text));
    }
    earlier = {j, status_, flaky, attempts};
    s.tally.add(status_, flaky);
  }

  // A suite read to its end: its cases become their structure array.
  static void finish(SuiteData &s) {
    s.cases = s.values.take();
    std::unordered_map<std::string, SuiteData::Seen>().swap(s.seen);
  }

  void text(std::string_view piece) {
    if (open_.empty()) return;
    const Kind kind = open_.back().kind;
    if (kind == Kind::Outcome) {
      outcomes_.back().text += piece;
    } else if (kind == Kind::CaseOutput) {
      case_output_ += piece;
    } else if (kind == Kind::CaseErrors) {
      case_errors_ += piece;
    } else if (kind == Kind::RerunText) {
      reruns_.back().text += piece;
    }
  }

  detail::JunitState &state_;
  std::string_view text_;
  std::string_view source_;
  std::size_t first_suite_;
  std::size_t read_before_, charged_before_; // the state's, for an error
  std::size_t loose_ = npos; // the suite of the cases directly under <testsuites>
  XML_Parser parser_ = nullptr;
  std::exception_ptr failure_;
  std::vector<Open> open_;
  std::vector<bool> top_level_; // of each suite of this file
  std::size_t depth_ = 0;
  std::string root_element_;
  std::optional<std::string> root_name_;
  std::optional<double> root_time_;
  // The open case's outcome elements and outputs, until it ends, and then its status,
  // message and text.
  struct Outcome {
    Status status = Status::Passed;
    std::string message, text;
    bool more = false; // more outcome elements followed than are kept
  };
  std::vector<Outcome> outcomes_;
  struct Rerun {
    bool flaky = false, error = false;
    std::string message, text;
  };
  std::vector<Rerun> reruns_;
  std::string case_key_; // class and name, for the attempts of one test
  double attempts_ = 1;
  bool flaky_ = false;
  Status status_ = Status::Passed;
  std::string message_, case_text_, case_output_, case_errors_;
};

} // namespace

namespace {

// The value of what `state` holds; with `take`, the cases' arrays are taken out of it
// rather than copied.
ArrayPtr make_value(detail::JunitState &state, bool take) {
  if (!state.any_file) throw HostError("no test results have been read");
  static const std::vector<std::string> SUITE_FIELDS = {"name",    "tests", "passed", "failed",    "errors",
                                                        "skipped", "flaky", "time",   "timestamp", "cases"};
  std::deque<SuiteData> &suites = state.suites;
  std::string name = state.name.value_or(std::string());
  if (name.empty() && !suites.empty()) name = suites.front().name;
  const std::size_t n = suites.size();
  ArrayPtr list = make_struct({1, n}, SUITE_FIELDS);
  Tally all;
  for (std::size_t i = 0; i < n; ++i) {
    // Taken, each suite goes as soon as its part is made: the two are not held whole.
    SuiteData &s = take ? suites.front() : suites[i];
    set_field(list.get(), i, "name", make_string(s.name));
    s.tally.set(list.get(), i);
    set_field(list.get(), i, "time", make_scalar(s.seconds()));
    set_field(list.get(), i, "timestamp", make_string(s.timestamp));
    set_field(list.get(), i, "cases", take ? std::move(s.cases) : copy(s.cases.get()));
    all.add(s.tally);
    if (take) suites.pop_front();
  }
  ArrayPtr value =
      make_struct({1, 1}, {"name", "tests", "passed", "failed", "errors", "skipped", "flaky", "time", "suites"});
  set_field(value.get(), 0, "name", make_string(name));
  all.set(value.get(), 0);
  set_field(value.get(), 0, "time", make_scalar(state.time));
  set_field(value.get(), 0, "suites", std::move(list));
  return value;
}

} // namespace

JunitReader::JunitReader() : state_(std::make_unique<detail::JunitState>()) {}
JunitReader::~JunitReader() = default;

void JunitReader::read(std::string_view text, std::string_view source) {
  ResultsParser(*state_, text, source).run();
}

ArrayPtr JunitReader::value() const { return make_value(*state_, false); }

ArrayPtr JunitReader::take_value() {
  ArrayPtr value;
  try {
    value = make_value(*state_, true);
  } catch (...) {
    // Some cases may have been taken already: nothing of what was read stays.
    *state_ = detail::JunitState();
    throw;
  }
  *state_ = detail::JunitState();
  return value;
}

ArrayPtr parse_junit(std::string_view text, std::string_view source) {
  JunitReader reader;
  reader.read(text, source);
  return reader.take_value();
}

} // namespace vorlan
