// JUnit XML test results read as host arrays, with Debian's expat: suites in file
// order, each with its cases, the counts taken from the cases.
#include "readers/junit.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorlan/errors.h"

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

struct CaseData {
  std::string name, classname, file;
  std::optional<double> line;
  double time = 0;
  Status status = Status::Passed;
  std::string message, text;
};

struct SuiteData {
  std::string name, timestamp;
  std::optional<double> time; // its attribute
  std::vector<CaseData> cases;
  bool holds_suites = false;

  double seconds() const {
    if (time) return *time;
    double sum = 0;
    for (const CaseData &c : cases) sum += c.time;
    return sum;
  }
};

} // namespace

namespace detail {
struct JunitState {
  std::optional<std::string> name; // of the first root that has one
  std::vector<SuiteData> suites;
  double time = 0;
  bool any_file = false;
};
} // namespace detail

namespace {

// What an open element is, for what its children and text mean.
enum class Kind { Root, Suite, Case, Outcome, CaseOutput, Other };

struct Open {
  Kind kind;
  std::size_t suite = 0; // Suite: its index; Root: its loose suite's index, or npos
};

constexpr std::size_t npos = static_cast<std::size_t>(-1);
// The text is handed to expat in pieces of this size (its lengths are ints).
constexpr std::size_t kPiece = std::size_t{1} << 24;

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

// A number as a time or line attribute holds it: blanks around it allowed, and commas
// between digits dropped (Surefire writes "1,234.5" for long runs).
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
  if (digits.empty() || error != std::errc() || stop != end || value != value) return std::nullopt;
  return value;
}

class ResultsParser {
public:
  ResultsParser(detail::JunitState &state, std::string_view text, std::string_view source)
      : state_(state), text_(text), source_(source), first_suite_(state.suites.size()) {}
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
    if (root_time_) {
      state_.time += *root_time_;
    } else {
      for (std::size_t i = first_suite_; i < state_.suites.size(); ++i)
        if (top_level_[i - first_suite_]) state_.time += state_.suites[i].seconds();
    }
    // Suites that hold only suites are stood for by those.
    std::size_t kept = first_suite_;
    for (std::size_t i = first_suite_; i < state_.suites.size(); ++i) {
      SuiteData &s = state_.suites[i];
      if (s.holds_suites && s.cases.empty()) continue;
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

  std::optional<double> number_attribute(const XML_Char **atts, const char *name, const char *what) {
    const char *value = attribute(atts, name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::optional<double> n = number_of(value);
    if (!n) fail(std::string("expected ") + what + " in " + name + "=\"" + shown(value) + "\"");
    return n;
  }

  std::string text_attribute(const XML_Char **atts, const char *name) {
    const char *value = attribute(atts, name);
    return value == nullptr ? std::string() : std::string(value);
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
        open_.push_back({Kind::Root, npos});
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
      } else {
        open_.push_back({Kind::Other});
      }
      return;
    case Kind::Case:
      if (name == "failure" || name == "error" || name == "skipped") {
        start_outcome(name, atts);
      } else if (name == "system-out") {
        open_.push_back({Kind::CaseOutput});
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
    if (failure_) return;
    top_level_.push_back(open_.empty() || open_.back().kind == Kind::Root);
    state_.suites.push_back(std::move(suite));
    open_.push_back({Kind::Suite, state_.suites.size() - 1});
  }

  void start_case(Open &parent, const XML_Char **atts) {
    std::size_t suite = parent.suite;
    if (parent.kind == Kind::Root && suite == npos) {
      SuiteData loose;
      loose.name = root_name_.value_or(std::string(file_name(source_)));
      state_.suites.push_back(std::move(loose));
      top_level_.push_back(true);
      suite = parent.suite = state_.suites.size() - 1;
    }
    CaseData c;
    c.name = text_attribute(atts, "name");
    c.classname = text_attribute(atts, "classname");
    c.file = text_attribute(atts, "file");
    c.line = number_attribute(atts, "line", "a line number");
    c.time = number_attribute(atts, "time", "a number of seconds").value_or(0);
    if (failure_) return;
    // Said not to have run: GoogleTest's status="notrun" (disabled) and result="skipped"
    // or "suppressed", CTest's status="notrun" and "disabled".
    const std::string status = text_attribute(atts, "status"), result = text_attribute(atts, "result");
    if (status == "notrun" || status == "disabled" || status == "skipped" || result == "skipped" ||
        result == "suppressed")
      c.status = Status::Skipped;
    case_output_.clear();
    decided_ = false;
    state_.suites[suite].cases.push_back(std::move(c));
    open_.push_back({Kind::Case, suite});
  }

  // <failure>, <error> or <skipped>: the strongest decides the status, error before
  // failure before skipped; several of the same kind (GoogleTest writes a <failure> per
  // failed assertion) join their texts, the message the first one's.
  void start_outcome(std::string_view name, const XML_Char **atts) {
    CaseData &c = state_.suites[open_.back().suite].cases.back();
    const Status s = name == "error" ? Status::Error : name == "failure" ? Status::Failed : Status::Skipped;
    if (!decided_ || s > c.status) {
      c.status = s;
      c.message = text_attribute(atts, "message");
      c.text.clear();
      decided_ = true;
      open_.push_back({Kind::Outcome});
    } else if (s == c.status) {
      if (!c.text.empty()) c.text += '\n';
      open_.push_back({Kind::Outcome});
    } else {
      open_.push_back({Kind::Other});
    }
  }

  void end() {
    --depth_;
    const Open closed = open_.back();
    open_.pop_back();
    if (closed.kind != Kind::Case) return;
    // A failure without a text of its own (CTest's) takes the test's output.
    CaseData &c = state_.suites[closed.suite].cases.back();
    if ((c.status == Status::Failed || c.status == Status::Error) && c.text.empty()) c.text = std::move(case_output_);
    case_output_.clear();
    case_output_.shrink_to_fit();
  }

  void text(std::string_view piece) {
    if (open_.empty()) return;
    const Kind kind = open_.back().kind;
    if (kind == Kind::Outcome) {
      // The outcome's case is the one open below it.
      state_.suites[open_[open_.size() - 2].suite].cases.back().text += piece;
    } else if (kind == Kind::CaseOutput) {
      case_output_ += piece;
    }
  }

  detail::JunitState &state_;
  std::string_view text_;
  std::string_view source_;
  std::size_t first_suite_;
  XML_Parser parser_ = nullptr;
  std::exception_ptr failure_;
  std::vector<Open> open_;
  std::vector<bool> top_level_; // of each suite of this file
  std::size_t depth_ = 0;
  std::string root_element_;
  std::optional<std::string> root_name_;
  std::optional<double> root_time_;
  std::string case_output_;
  bool decided_ = false; // an outcome element of the open case was read
};

struct Tally {
  double tests = 0, passed = 0, failed = 0, errors = 0, skipped = 0;
  void add(Status s) {
    tests += 1;
    switch (s) {
    case Status::Passed: passed += 1; break;
    case Status::Failed: failed += 1; break;
    case Status::Error: errors += 1; break;
    case Status::Skipped: skipped += 1; break;
    }
  }
  void add(const Tally &t) {
    tests += t.tests;
    passed += t.passed;
    failed += t.failed;
    errors += t.errors;
    skipped += t.skipped;
  }
  void set(vxArray *s, std::size_t i) const {
    set_field(s, i, "tests", make_scalar(tests));
    set_field(s, i, "passed", make_scalar(passed));
    set_field(s, i, "failed", make_scalar(failed));
    set_field(s, i, "errors", make_scalar(errors));
    set_field(s, i, "skipped", make_scalar(skipped));
  }
};

} // namespace

JunitReader::JunitReader() : state_(std::make_unique<detail::JunitState>()) {}
JunitReader::~JunitReader() = default;

void JunitReader::read(std::string_view text, std::string_view source) {
  ResultsParser(*state_, text, source).run();
}

ArrayPtr JunitReader::value() const {
  if (!state_->any_file) throw HostError("no test results have been read");
  static const std::vector<std::string> CASE_FIELDS = {"name", "classname", "file",    "line",
                                                       "time", "status",    "message", "text"};
  static const std::vector<std::string> SUITE_FIELDS = {"name",    "tests", "passed",    "failed", "errors",
                                                        "skipped", "time",  "timestamp", "cases"};
  const std::vector<SuiteData> &suites = state_->suites;
  ArrayPtr list = make_struct({1, suites.size()}, SUITE_FIELDS);
  Tally all;
  for (std::size_t i = 0; i < suites.size(); ++i) {
    const SuiteData &s = suites[i];
    ArrayPtr cases = make_struct({1, s.cases.size()}, CASE_FIELDS);
    Tally tally;
    for (std::size_t k = 0; k < s.cases.size(); ++k) {
      const CaseData &c = s.cases[k];
      vxArray *a = cases.get();
      set_field(a, k, "name", make_string(c.name));
      set_field(a, k, "classname", make_string(c.classname));
      set_field(a, k, "file", make_string(c.file));
      set_field(a, k, "line", make_scalar(c.line.value_or(0)));
      set_field(a, k, "time", make_scalar(c.time));
      set_field(a, k, "status", make_string(status_text(c.status)));
      set_field(a, k, "message", make_string(c.message));
      set_field(a, k, "text", make_string(c.text));
      tally.add(c.status);
    }
    set_field(list.get(), i, "name", make_string(s.name));
    tally.set(list.get(), i);
    set_field(list.get(), i, "time", make_scalar(s.seconds()));
    set_field(list.get(), i, "timestamp", make_string(s.timestamp));
    set_field(list.get(), i, "cases", std::move(cases));
    all.add(tally);
  }
  ArrayPtr value = make_struct({1, 1}, {"name", "tests", "passed", "failed", "errors", "skipped", "time", "suites"});
  std::string name = state_->name.value_or(std::string());
  if (name.empty() && !suites.empty()) name = suites.front().name;
  set_field(value.get(), 0, "name", make_string(name));
  all.set(value.get(), 0);
  set_field(value.get(), 0, "time", make_scalar(state_->time));
  set_field(value.get(), 0, "suites", std::move(list));
  return value;
}

ArrayPtr parse_junit(std::string_view text, std::string_view source) {
  JunitReader reader;
  reader.read(text, source);
  return reader.value();
}

} // namespace vorlan
