// Test results in JUnit XML (GoogleTest, CTest, pytest, node's test runner, Maven
// Surefire) read as host arrays.
#ifndef READERS_JUNIT_H
#define READERS_JUNIT_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace vorlan {

namespace detail {
struct JunitState;
}

/// The most elements that may lie inside one another in a results file.
constexpr std::size_t kJunitMaxDepth = 1000;

/// The memory that what the reader keeps takes at the peak of html-table tests (the
/// value, the report's rows, the files' own bytes), counted as the reader goes: the
/// command itself, each byte of each file, each suite and each case, and each text kept
/// (for each byte of it as the page writes it, escaped, two)...
constexpr std::size_t kJunitCommandBytes = std::size_t{8} << 20;
constexpr std::size_t kJunitFileBytesPerByte = 2;
constexpr std::size_t kJunitSuiteBytes = 2432;
constexpr std::size_t kJunitCaseBytes = 2560;
/// and each failing one this many more, for the lines that say why it failed
constexpr std::size_t kJunitReasonBytes = 1024;
/// ...may come to at most this many bytes for each byte of the files read,
constexpr std::size_t kJunitBytesPerByte = 16;
/// and this many more.
constexpr std::size_t kJunitBytesExtra = std::size_t{64} << 20;

/// Reads JUnit XML results files and puts their suites one after another.
///
/// The root is <testsuites> or <testsuite>. Every <testsuite>, nested ones included, is
/// a suite of its own with the <testcase> elements directly inside it; a <testsuite>
/// that holds suites and no case is left out, and the cases directly under
/// <testsuites> (node's tests outside any describe) form a suite of their own. A
/// <testsuites> inside the root is read through: its cases and suites are those of the
/// element around it. A case
/// is 'error' with an <error>, else 'failed' with a <failure>, else 'skipped' with a
/// <skipped> or a status or result attribute that says it did not run (GoogleTest's
/// notrun, suppressed and skipped, CTest's notrun and disabled), else 'passed'. The
/// counts are those of the cases; the runners' own count attributes are not read.
///
/// For safety no DTD is read: a DOCTYPE (and so any entity declaration) is refused at
/// once, and no external entity is ever loaded.
class JunitReader {
public:
  JunitReader();
  ~JunitReader();
  JunitReader(const JunitReader &) = delete;
  JunitReader &operator=(const JunitReader &) = delete;

  /// Reads one results file. `source` names it in error messages, and its last
  /// component names the suite of cases outside any <testsuite> when <testsuites> has
  /// no name. Throws
  /// NotationError ("SOURCE:LINE:COL: what is wrong") for malformed XML, a DOCTYPE, a
  /// root other than <testsuites> or <testsuite>, a time or line that is not a number,
  /// elements nested deeper than kJunitMaxDepth, or suites, cases and texts that come to
  /// more than the memory the files read may take (kJunitBytesPerByte). A number too
  /// small for a double (1e-400) reads as 0. After an error the reader holds nothing of
  /// that file.
  void read(std::string_view text, std::string_view source = "<input>");

  /// The value of everything read so far, a 1x1 structure:
  /// - name: the name attribute of the first root element that has one, else the name
  ///   of the first suite, else '';
  /// - tests, passed, failed, errors, skipped: the numbers of cases (reals);
  /// - time: seconds, the roots' time attributes, or their suites' where a root has none;
  /// - suites: a 1xN structure array in file order, with name, the counts, time (its
  ///   attribute, else the sum of its cases'), timestamp (as written, or '') and cases,
  ///   a 1xM structure array in file order with name, classname, file (texts, '' where
  ///   the runner gives none), line (a real, 0 where the runner gives none), time,
  ///   status ('passed', 'failed', 'error' or 'skipped'), message and text.
  /// Throws HostError when no file has been read.
  ArrayPtr value() const;
  /// The same value, taken out of the reader rather than copied from it: the reader is
  /// left as a new one. Throws HostError when no file has been read.
  ArrayPtr take_value();

private:
  std::unique_ptr<detail::JunitState> state_;
};

/// Reads one results file as JunitReader does.
ArrayPtr parse_junit(std::string_view text, std::string_view source = "<input>");

} // namespace vorlan

#endif
