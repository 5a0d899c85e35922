#include "coverage_site.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#ifdef __GLIBC__
#include <malloc.h> // malloc_trim
#endif
#include <sys/wait.h>
#include <unistd.h>

#include "coverage.h"
#include "files.h"
#include "highlight.h"
#include "inputs.h"
#include "page_frame.h"
#include "vorlan/console.h"
#include "vorlan/data_texts.h"
#include "vorlan/vorlan.h"

namespace ht_cli {

namespace {

constexpr const char *KINDS[] = {"lines", "functions", "branches"};
constexpr const char *KIND_TITLES[] = {"Lines", "Functions", "Branches"};

// The page of the changed files (with a diff): numbered before every folder page.
constexpr const char *CHANGED_VIEW = "folders/00000-changed.html";

// The colours of the levels: low, medium, high.
constexpr const char *LEVEL_COLOURS[] = {"#b00000", "#a05a00", "#006400"};

double count_of(const vxArray *s, std::size_t i, const char *kind, const char *which) {
  return vorlan::element(vorlan::field(vorlan::field(s, i, kind), 0, which), 0);
}

// The percent of hit in total, rounded down to tenths, as tenths.
double floored_tenths(double hit, double total) { return std::floor(hit * 1000.0 / total); }

// Level 0, 1 or 2 of a measure; the tests are exact, as the red rows' are.
int level_of(double hit, double total, double red_below, double green_from) {
  if (hit * 100 < red_below * total) return 0;
  if (hit * 100 < green_from * total) return 1;
  return 2;
}

std::string count_text(double count) {
  char text[64];
  // Whole counts below 2^53, the usual ones, as integers: what "%.0f" writes, quicker.
  if (count == std::floor(count) && std::fabs(count) < 9007199254740992.0 && !std::signbit(count)) {
    const auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(count));
    if (error == std::errc()) return std::string(text, end);
  }
  std::snprintf(text, sizeof text, "%.0f", count);
  return text;
}

// Sets the fields of element i of `s` that show its counts: KIND + "Percent" (a text),
// KIND + "Colour" (its level's), and low.
void set_shown_counts(vxArray *s, std::size_t i, const SiteSettings &settings) {
  bool low = false;
  for (const char *kind : KINDS) {
    const double hit = count_of(s, i, kind, "hit"), total = count_of(s, i, kind, "total");
    const int level = total > 0 ? level_of(hit, total, settings.red_below, settings.green_from) : 2;
    low = low || (total > 0 && level == 0);
    vorlan::set_field(s, i, std::string(kind) + "Percent", vorlan::make_string(percent_text(hit, total)));
    vorlan::set_field(s, i, std::string(kind) + "Colour", vorlan::make_string(total > 0 ? LEVEL_COLOURS[level] : ""));
  }
  vorlan::set_field(s, i, "low", vorlan::make_logical(low));
}

// Sets the fields of element i of `s` that show what a change did (`counts`): changedLines
// (hit: GNC, total: GNC + UNC), changedPercent, changedColour and categories.
void set_shown_changes(vxArray *s, std::size_t i, const CategoryCounts &counts, const SiteSettings &settings) {
  const double hit = static_cast<double>(counts.of(0, Category::GNC));
  const double total = hit + static_cast<double>(counts.of(0, Category::UNC));
  vorlan::ArrayPtr changed = vorlan::make_struct({1, 1});
  vorlan::set_field(changed.get(), 0, "hit", vorlan::make_scalar(hit));
  vorlan::set_field(changed.get(), 0, "total", vorlan::make_scalar(total));
  vorlan::set_field(s, i, "changedLines", std::move(changed));
  vorlan::set_field(s, i, "changedPercent", vorlan::make_string(percent_text(hit, total)));
  vorlan::set_field(s, i, "changedColour",
                    vorlan::make_string(total > 0 ? LEVEL_COLOURS[level_of(hit, total, settings.red_below, settings.green_from)]
                                                  : ""));
  vorlan::set_field(s, i, "categories", vorlan::make_string(categories_text(counts)));
}

// The end of each entry's contents among `depths` (depth first, a folder before its
// contents): entry i's end before end[i].
std::vector<std::size_t> content_ends(const std::vector<double> &depths) {
  const std::size_t n = depths.size();
  std::vector<std::size_t> end(n, n);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    while (!open.empty() && depths[open.back()] >= depths[i]) {
      end[open.back()] = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  return end;
}

// The entries in an order that sorts the contents of each folder by `less`, stably, and
// keeps each folder before its contents.
template <class Less> std::vector<std::size_t> sorted_order(const std::vector<double> &depths, Less less) {
  const std::size_t n = depths.size();
  const std::vector<std::size_t> end = content_ends(depths);
  std::vector<std::size_t> order;
  order.reserve(n);
  // The children of the range [from, to): each one's subtree, ordered, recursively.
  const auto place = [&](auto &self, std::size_t from, std::size_t to) -> void {
    std::vector<std::size_t> children;
    for (std::size_t i = from; i < to; i = end[i]) children.push_back(i);
    std::stable_sort(children.begin(), children.end(), less);
    for (const std::size_t c : children) {
      order.push_back(c);
      self(self, c + 1, end[c]);
    }
  };
  place(place, 0, n);
  return order;
}

// One line of the totals: "Lines: 52.5% (21 of 40)".
void append_totals(std::string &html, const vxArray *s, std::size_t i) {
  html += "<table border=0 cellpadding=2>\n";
  for (std::size_t k = 0; k < 3; ++k) {
    const double hit = count_of(s, i, KINDS[k], "hit"), total = count_of(s, i, KINDS[k], "total");
    const std::string colour = vorlan::text(vorlan::field(s, i, std::string(KINDS[k]) + "Colour"));
    html += "<tr><td><b>";
    html += KIND_TITLES[k];
    html += "</b></td><td align=right>";
    if (!colour.empty()) html += "<font color=\"" + colour + "\">";
    html += percent_text(hit, total);
    if (!colour.empty()) html += "</font>";
    html += "</td><td>" + count_text(hit) + " of " + count_text(total) + "</td></tr>\n";
  }
  if (const vxArray *changed = vorlan::field(s, i, "changedLines"); changed != nullptr) {
    const double hit = vorlan::element(vorlan::field(changed, 0, "hit"), 0);
    const double total = vorlan::element(vorlan::field(changed, 0, "total"), 0);
    const std::string colour = vorlan::text(vorlan::field(s, i, "changedColour"));
    html += "<tr><td><b>Changed lines</b></td><td align=right>";
    if (!colour.empty()) html += "<font color=\"" + colour + "\">";
    html += percent_text(hit, total);
    if (!colour.empty()) html += "</font>";
    html += "</td><td>" + count_text(hit) + " of " + count_text(total) + " new lines run</td></tr>\n";
    const std::string categories = vorlan::text(vorlan::field(s, i, "categories"));
    if (!categories.empty()) {
      html += "<tr><td><b>Categories</b></td><td colspan=2>";
      append_html_escaped(html, categories);
      html += "</td></tr>\n";
    }
  }
  html += "</table>\n";
}

// A relative path as a link's URL: each byte but the unreserved ones (letters, digits,
// '-', '.', '_', '~') and '/' percent-encoded, so that a '#', '?' or '%' of a file's name
// is part of the name, not a fragment, a query or an escape. The pages' own names need
// none; the summary's is the user's.
std::string url_path(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string url;
  url.reserve(path.size());
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      url += '%';
      url += HEX[b >> 4];
      url += HEX[b & 15];
    }
  }
  return url;
}

std::string percent_number(double p) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", p);
  return text;
}

// The bytes of the names that a page other than the summary lists in its header (those
// of the tracefiles and of the tests, each).
constexpr std::size_t NAMES_SHOWN = 256;

// Appends `names`, escaped, separated by commas: all of them where `summary_link` is
// empty, else those that fit in NAMES_SHOWN bytes and the number of the rest, listed
// on the summary, which `summary_link` leads to.
void append_names(std::string &html, const std::vector<std::string_view> &names, const std::string &summary_link) {
  std::size_t shown = 0;
  const std::size_t at = html.size();
  for (; shown < names.size(); ++shown) {
    const std::size_t before = html.size();
    if (shown > 0) html += ", ";
    append_html_escaped(html, names[shown]);
    if (!summary_link.empty() && html.size() - at > NAMES_SHOWN) {
      html.resize(before);
      break;
    }
  }
  if (shown == names.size()) return;
  html += shown > 0 ? " and " + std::to_string(names.size() - shown) + " more" : std::to_string(names.size());
  html += ", listed on the <a href=\"";
  append_html_escaped(html, summary_link);
  html += "\">summary</a>";
}

// The header of a page: title, what was read, the date, the totals of `s` element i,
// and the legend of the levels.
std::string header_html(const Coverage &coverage, const SiteSettings &settings, const vxArray *s, std::size_t i,
                        std::string_view heading, std::string_view back_link, std::string_view crumbs = {},
                        std::string_view below = {}) {
  std::string html(crumbs);
  html += "<h1>";
  append_html_escaped(html, heading);
  html += "</h1>\n<p>";
  if (!back_link.empty()) {
    html += "<a href=\"";
    append_html_escaped(html, back_link);
    html += "\">Back to the summary</a><br>\n";
  }
  // The summary lists the tracefiles and the test names, each once; the other pages, of
  // which there can be one for every record, as many as NAMES_SHOWN bytes take and the
  // number of the rest: listed whole on each, 6,000 test names made 6,000 pages of
  // 180 KB each, a site of 1.1 GB from a tracefile of 522 KB.
  const std::string summary_link =
      back_link.empty() ? std::string() : "../" + url_path(std::filesystem::path(settings.output_file).filename().string());
  std::vector<std::string_view> tracefiles;
  for (const std::string &t : settings.tracefiles)
    tracefiles.push_back(t == "-" ? std::string_view("standard input") : std::string_view(t));
  html += tracefiles.size() == 1 ? "Tracefile: " : "Tracefiles: ";
  append_names(html, tracefiles, summary_link);
  const std::vector<std::string_view> tests = coverage.reader->test_names();
  if (!tests.empty()) {
    html += "<br>\nTests: ";
    append_names(html, tests, summary_link);
  }
  if (const Differential *d = coverage.diff.get(); d != nullptr) {
    std::vector<std::string_view> baseline;
    for (const std::string &t : d->baseline_names)
      baseline.push_back(t == "-" ? std::string_view("standard input") : std::string_view(t));
    html += "<br>\nBaseline: ";
    if (baseline.empty()) html += "none (no line was code before)";
    else append_names(html, baseline, summary_link);
    html += "<br>\nDiff: ";
    if (d->diff_name.empty()) html += "none (the sources are unchanged)";
    else append_html_escaped(html, d->diff_name == "-" ? std::string_view("standard input") : std::string_view(d->diff_name));
    if (back_link.empty() && !coverage.folder_pages.empty() && coverage.folder_pages.back().changed_view) {
      const std::size_t changed = coverage.folder_pages.back().shown.rows.size();
      html += "<br>\nChanged files: " + std::to_string(changed) + ", <a href=\"";
      html += CHANGED_VIEW;
      html += "\">on a page of their own</a>, those with uncovered new code first";
    }
  }
  html += "<br>\nDate: ";
  append_html_escaped(html, settings.date);
  if (const Differential *d = coverage.diff.get(); d != nullptr && !d->baseline_names.empty()) {
    html += ", the baseline's: ";
    append_html_escaped(html, d->baseline_date.empty() ? std::string_view("unknown") : std::string_view(d->baseline_date));
  }
  html += "</p>\n";
  append_totals(html, s, i);
  html += "<p>Levels: <font color=\"";
  html += LEVEL_COLOURS[0];
  html += "\">low</font> below " + percent_number(settings.red_below) + "% (red rows), <font color=\"";
  html += LEVEL_COLOURS[1];
  html += "\">medium</font>, <font color=\"";
  html += LEVEL_COLOURS[2];
  html += "\">high</font> from " + percent_number(settings.green_from) +
          "%, of lines, functions and branches each; percentages rounded down.</p>\n";
  html += below;
  return html;
}

// --- Sources ---

// Where the source of a file is: the first --source-prefix OLD that its SF path starts
// with replaced by NEW, else --source-root and its path under the common folder, else
// its SF path.
std::string source_location(const SiteSettings &settings, std::string_view sf, std::string_view entry_path) {
  for (const auto &[from, to] : settings.source_prefixes) {
    if (!sf.starts_with(from)) continue;
    const std::string_view rest = sf.substr(from.size());
    if (!rest.empty() && rest.front() != '/' && !from.ends_with('/')) continue;
    return to + std::string(rest);
  }
  if (!settings.source_root.empty()) return (std::filesystem::path(settings.source_root) / entry_path).string();
  return std::string(sf);
}

// Whether `path` (absolute, resolved) is `folder` or lies beneath it.
bool beneath(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The system's views of its processes, devices and kernel: their "files" are its state (a
// process's environment, its memory, a device's endless bytes), never a program's source,
// whatever folders the options allow.
bool in_system_folder(std::string_view path) {
  for (const std::string_view folder : {"/proc", "/sys", "/dev"})
    if (beneath(path, folder)) return true;
  return false;
}

// The absolute path, resolved as far as it exists: links, `.` and `..` followed in the
// part that exists, the rest taken as written. "" when there is no current folder.
std::string resolved_path(const std::string &path) {
  std::error_code e;
  const std::filesystem::path absolute = std::filesystem::absolute(path, e);
  if (e) return {};
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, e);
  if (e) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool may_read_from(const SiteSettings &settings, std::string_view resolved) {
  if (in_system_folder(resolved)) return false;
  for (const std::string &folder : settings.source_folders)
    if (beneath(resolved, folder)) return true;
  return false;
}

// A source as read_source found it: its text, or why there is none.
struct SourceRead {
  enum Outcome { READ, OUTSIDE, TOO_LARGE, FAILED } outcome = FAILED;
  std::string text;     // READ: the source's bytes
  std::string resolved; // OUTSIDE: where the path leads
  std::string why;      // FAILED: the reason, such as "No such file or directory"
};

// Reads a source at `where` (as source_location names it), if it is a regular file
// beneath the folders of settings.source_folders and not in a system folder, tested on
// the path with its links and `..` resolved, and no larger than settings.max_source.
// Never waits: nothing but a regular file is opened (a FIFO, a terminal, a device
// would block or never end), the descriptor itself is tested again once open, so that
// a file swapped in meanwhile is not read, and it is opened so that it cannot become
// the controlling terminal.
SourceRead read_source(const SiteSettings &settings, const std::string &where) {
  SourceRead read;
  const auto outside = [&read](std::string resolved) {
    read.outcome = SourceRead::OUTSIDE;
    read.resolved = std::move(resolved);
    return read;
  };
  const auto failed = [&read](int error) {
    read.outcome = SourceRead::FAILED;
    read.why = error == 0 ? "not a regular file" : std::strerror(error);
    return read;
  };
  std::error_code e;
  const std::string named = std::filesystem::absolute(where, e).lexically_normal().string();
  if (!e && in_system_folder(named)) return outside(named); // /dev/stdin, say, whatever it leads to
  char *real = realpath(where.c_str(), nullptr);
  if (real == nullptr) {
    // Nothing there to read: whether the path may be read decides which warning says so,
    // so that a file outside tells nothing of whether it exists.
    const int error = errno;
    const std::string resolved = resolved_path(where);
    return may_read_from(settings, resolved) ? failed(error) : outside(resolved);
  }
  const std::string resolved = real;
  std::free(real);
  if (!may_read_from(settings, resolved)) return outside(resolved);
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (static_cast<std::uintmax_t>(st.st_size) > settings.max_source) {
    read.outcome = SourceRead::TOO_LARGE;
    return read;
  }
  const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return failed(errno);
  const struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(0);
#ifdef __linux__
  // The kernel's own file systems have regular files too (/proc/self/environ), also where
  // one is mounted outside the system folders.
  struct statfs fs {};
  if (fstatfs(fd, &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
      return outside(resolved);
    default:
      break;
    }
  }
  // Where the descriptor leads, as the kernel says: a folder swapped for a link after the
  // test above is not followed out of the allowed folders. (Without /proc, the test of the
  // resolved name stands.)
  char opened[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), opened, sizeof opened - 1);
  if (n > 0 && opened[0] == '/' && !may_read_from(settings, std::string_view(opened, static_cast<std::size_t>(n))))
    return outside(std::string(opened, static_cast<std::size_t>(n)));
#endif
  if (static_cast<std::uintmax_t>(st.st_size) <= settings.max_source)
    read.text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    // A file that grew past the bound while it was read.
    if (static_cast<std::size_t>(got) > settings.max_source - read.text.size()) {
      read.text = std::string();
      read.outcome = SourceRead::TOO_LARGE;
      return read;
    }
    read.text.append(buffer, static_cast<std::size_t>(got));
  }
  read.outcome = SourceRead::READ;
  return read;
}

// The lines of a source file's bytes; a last line without its line end counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The length of the UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// --- The file pages ---

// The kinds of sources not read that one warning counts, whatever the number of files.
constexpr char OUTSIDE_MARK = 'O', TOO_LARGE_MARK = 'L';

struct PageMessages {
  std::string text; // "PAGE\tLENGTH\tMESSAGE\n", each message ending in its line end
  void add(std::size_t page, const std::string &message) {
    text += std::to_string(page) + "\t" + std::to_string(message.size() + 1) + "\t" + message + "\n";
  }
  // A source of page `page` not read, of a kind (OUTSIDE_MARK, TOO_LARGE_MARK) that
  // print_messages counts: a message that starts with a NUL byte, then the kind, then
  // the file as the warning names the first of them.
  void mark(std::size_t page, char kind, const std::string &file) { add(page, std::string(1, '\0') + kind + file); }
};

// The warning of a source not read, for its page's messages.
void note_unread_source(PageMessages &messages, std::size_t k, const SourceRead &read, const std::string &path,
                        const std::string &where) {
  if (read.outcome == SourceRead::OUTSIDE)
    messages.mark(k, OUTSIDE_MARK, printable(path) + (read.resolved == path ? "" : ", at " + printable(read.resolved)));
  else if (read.outcome == SourceRead::TOO_LARGE)
    messages.mark(k, TOO_LARGE_MARK, printable(path) + ", at " + printable(where));
  else
    messages.add(k, "html-table: warning: " + printable(path) + ": cannot read its source " + printable(where) + ": " +
                        read.why + "; its page has the counts and no text");
}

std::string branches_text(const std::vector<const vorlan::LcovFile::Branch *> &branches) {
  std::size_t taken = 0;
  std::string missed;
  for (const auto *b : branches) {
    if (b->taken > 0) {
      ++taken;
    } else {
      if (!missed.empty()) missed += "; ";
      missed += b->id;
    }
  }
  std::string text = std::to_string(taken) + "/" + std::to_string(branches.size());
  if (!missed.empty()) text += " not taken: " + missed;
  return text;
}

// The most branches of a line whose marks are shown in its row; a line with more shows
// how many were taken, and its marks when the reader opens it: a row stays one line high
// and the source beside it where it is.
constexpr std::size_t MARKS_SHOWN = 12;

// The marks of a line's branches, as HTML: one per branch, "+" taken, "✗" not taken, "-"
// never evaluated (its block never ran), grouped by block, each with its block, branch
// and count on hover.
// With `categories` (of the file's branches from `first` on, in order), each mark's
// hover names its category too.
std::string branch_marks(const std::vector<const vorlan::LcovFile::Branch *> &branches,
                         const vorlan::LcovFile::Branch *first, const std::vector<Category> &categories) {
  if (branches.empty()) return {};
  std::string marks;
  std::size_t taken = 0;
  std::string_view block;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const auto &b = *branches[i];
    const std::string_view id = b.id;
    const std::string_view this_block = id.substr(0, id.find(','));
    if (i > 0 && this_block != block) marks += ' ';
    block = this_block;
    const bool never = b.taken == 0 && std::signbit(b.taken);
    marks += b.taken > 0 ? "<i title=\"" : never ? "<s title=\"" : "<b title=\"";
    append_html_escaped(marks, id);
    // With a baseline or a diff, the branch's own category after its count.
    std::string category;
    if (const std::size_t at = static_cast<std::size_t>(&b - first); at < categories.size()) {
      const Category c = categories[at];
      category = "; " + std::string(category_code(c)) + ", " + std::string(category_meaning(c));
    }
    if (b.taken > 0) {
      ++taken;
      marks += ": taken " + count_text(b.taken) + (b.taken == 1 ? " time" : " times") + category + "\">+</i>";
    } else {
      marks += (never ? ": never evaluated" : ": not taken") + category + (never ? "\">-</s>" : "\">\u2717</b>");
    }
  }
  std::string html = "<span class=m>";
  // Opened, the marks show over the rows below (the stylesheet places their span), not
  // in the row: it stays one line high, and its column as wide.
  if (branches.size() > MARKS_SHOWN)
    html += "<details><summary>" + std::to_string(taken) + "/" + std::to_string(branches.size()) + "</summary><span>" +
            marks + "</span></details>";
  else
    html += marks;
  return html + "</span>";
}

// A function's name links to its line's row with the plug-in's in_href, which writes the
// line as a 32-bit integer: a function on a later line would link to line 2147483647, not
// to its row. No source has that many lines; records that say so are refused, as counts
// beyond 32 bits are (check_counts_shown).
void refuse_lines_beyond_links(const vorlan::LcovFile &file, const std::string &path) {
  for (const auto &fn : file.functions)
    if (fn.line > static_cast<std::uint64_t>(COVERAGE_MOST_SHOWN))
      throw CommandError("the page of " + printable(path) + " cannot link to line " + std::to_string(fn.line) +
                         " of its function " + printable(fn.name.empty() ? "(unnamed)" : fn.name) +
                         ": its links count lines up to " + std::to_string(static_cast<long>(COVERAGE_MOST_SHOWN)));
}

// A function's name as its source writes it: a C++ name mangled as the Itanium C++ ABI
// mangles them ("_Z...") demangled by the C++ runtime's own demangler, the one that
// wrote the mangling's rules; any other name as written. The demangler reads a name
// without the prefix as a type ("f" would be "float"), so a C function's name, "main"
// and a name that a tool demangled before are left alone; so is one that the demangler
// cannot read, or that holds a NUL (it reads a C string). Empty when the name stays.
std::string demangled_name(std::string_view name) {
  if (!name.starts_with("_Z") || name.find('\0') != std::string_view::npos) return {};
  const std::string mangled(name);
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || text == nullptr) return {};
  return text.get();
}

// A file's page before its rows are made: its own fields, its records, its source's
// lines and the numbers of the lines it shows. Its rows are made from these a slice at
// a time (line_rows, function_rows), so that a page of millions of rows never holds
// them all as arrays. It stays where it is read: its lines point into its source.
struct FilePage {
  vorlan::ArrayPtr data; // name, path, lines, functions, branches
  vorlan::LcovFile file;
  std::string source;
  bool have_source = false;
  std::vector<std::string_view> text_lines;
  std::vector<std::uint64_t> numbers; // the lines shown, in order
  // The functions' names that were demangled: the file's functions name them here. A
  // deque, so that each stays where it is as more are added.
  std::deque<std::string> demangled;
  // Of each line shown: 'c' covered, 'u' not covered, 'p' covered with a branch not
  // taken, 'n' no code.
  std::string states;
  // The lines shown that start a block of lines not covered (those between them without
  // code count in the block).
  std::vector<std::size_t> blocks;
  // The source's highlighting, line by line as the rows are made (in order: the slices of
  // a page follow each other): what the lines before left open, and the next line.
  // With a baseline or a diff: the category of each line shown that has a count
  // (CATEGORY_COUNT for the others), and the rows of the UNC and LBC lines, in order.
  std::vector<std::uint8_t> categories;
  std::vector<std::size_t> unc_rows, lbc_rows;
  std::vector<Category> branch_categories; // of file.branches, in order; empty without
  bool highlight = false;
  bool shipped = false; // rendered with the shipped template, which reads some of the fields
  mutable HighlightState highlighting;
  mutable std::uint64_t highlighted = 1;

  FilePage() = default;
  FilePage(const FilePage &) = delete;
  FilePage &operator=(const FilePage &) = delete;
};

// Reads the k-th file's page into `fp`, with the warnings that its source gives.
void read_file_page(FilePage &fp, const Coverage &coverage, const SiteSettings &settings, std::size_t k,
                    PageMessages &messages) {
  const Coverage::Page &page = coverage.pages[k];
  fp.file = coverage.reader->file(page.number);
  // Once for the page, before the refusal below names a function and however many
  // slices its rows are rendered in.
  if (settings.demangle)
    for (auto &fn : fp.file.functions)
      if (std::string name = demangled_name(fn.name); !name.empty()) fn.name = fp.demangled.emplace_back(std::move(name));
  refuse_lines_beyond_links(fp.file, page.path);
  const vorlan::LcovFile &file = fp.file;
  fp.data = vorlan::make_struct({1, 1});
  vxArray *data = fp.data.get();
  const vxArray *entries = vorlan::field(coverage.data.get(), 0, "entries");
  vorlan::set_field(data, 0, "name", vorlan::copy(vorlan::field(entries, page.entry, "name")));
  vorlan::set_field(data, 0, "path", vorlan::make_string(page.path));
  for (const char *kind : KINDS)
    vorlan::set_field(data, 0, kind, vorlan::copy(vorlan::field(entries, page.entry, kind)));

  // The source's text.
  std::string &source = fp.source;
  bool &have_source = fp.have_source;
  const std::string where = source_location(settings, file.source, page.path);
  if (!settings.no_source) {
    SourceRead read = read_source(settings, where);
    have_source = read.outcome == SourceRead::READ;
    if (have_source)
      source = std::move(read.text);
    else
      note_unread_source(messages, k, read, page.path, where);
  }
  fp.text_lines = split_lines(source);
  const std::vector<std::string_view> &text_lines = fp.text_lines;

  // The lines to show: every line of the source, and those of the records.
  std::vector<std::uint64_t> &numbers = fp.numbers;
  for (const auto &l : file.lines) numbers.push_back(l.line);
  for (const auto &b : file.branches) numbers.push_back(b.line);
  for (const auto &f : file.functions)
    if (f.line != 0) numbers.push_back(f.line);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  numbers.erase(std::remove(numbers.begin(), numbers.end(), 0), numbers.end());
  if (have_source) {
    const auto beyond = std::upper_bound(numbers.begin(), numbers.end(), text_lines.size());
    if (beyond != numbers.end())
      messages.add(k, "html-table: warning: " + printable(page.path) + ": line " + std::to_string(*beyond) +
                          " has records, but its source " + printable(where) + " has " +
                          std::to_string(text_lines.size()) + (text_lines.size() == 1 ? " line" : " lines"));
    std::vector<std::uint64_t> all;
    all.reserve(text_lines.size() + static_cast<std::size_t>(numbers.end() - beyond));
    for (std::uint64_t n = 1; n <= text_lines.size(); ++n) all.push_back(n);
    all.insert(all.end(), beyond, numbers.end());
    numbers = std::move(all);
  }
  fp.highlight = have_source && settings.highlight && is_c_family(page.path);

  // Each line's state, and the blocks of lines not covered.
  fp.states.assign(numbers.size(), 'n');
  const std::vector<Category> *lines_categories = coverage.diff ? &coverage.diff->lines.at(k) : nullptr;
  if (lines_categories != nullptr) fp.categories.assign(numbers.size(), static_cast<std::uint8_t>(CATEGORY_COUNT));
  if (coverage.diff && coverage.diff->branches.at(k).size() == file.branches.size())
    fp.branch_categories = coverage.diff->branches[k];
  auto line = file.lines.begin();
  auto branch = file.branches.begin();
  bool in_block = false;
  for (std::size_t r = 0; r < numbers.size(); ++r) {
    const std::uint64_t n = numbers[r];
    while (line != file.lines.end() && line->line < n) ++line;
    while (branch != file.branches.end() && branch->line < n) ++branch;
    bool any = false, all_taken = true;
    for (; branch != file.branches.end() && branch->line == n; ++branch) {
      any = true;
      all_taken = all_taken && branch->taken > 0;
    }
    char &state = fp.states[r];
    if (lines_categories != nullptr && line != file.lines.end() && line->line == n) {
      const std::size_t at = static_cast<std::size_t>(line - file.lines.begin());
      if (at < lines_categories->size()) {
        const Category c = (*lines_categories)[at];
        fp.categories[r] = static_cast<std::uint8_t>(c);
        if (c == Category::UNC) fp.unc_rows.push_back(r);
        if (c == Category::LBC) fp.lbc_rows.push_back(r);
      }
    }
    if (line != file.lines.end() && line->line == n)
      state = !(line->count > 0) ? 'u' : all_taken ? 'c' : 'p';
    else if (any)
      state = all_taken ? 'c' : 'p';
    if (state == 'u' && !in_block) fp.blocks.push_back(r);
    if (state != 'n') in_block = state == 'u';
  }
}

// The links of a row that starts a block of lines not covered to the blocks before and
// after it, as HTML; empty for any other row.
std::string block_links(const FilePage &fp, std::size_t r) {
  const auto at = std::lower_bound(fp.blocks.begin(), fp.blocks.end(), r);
  if (at == fp.blocks.end() || *at != r) return {};
  std::string html;
  const auto link = [&](std::size_t row, const char *title, const char *arrow) {
    html += "<a href=#refobj" + std::to_string(fp.numbers[row]) + " title=\"" + title + "\">" + arrow + "</a>";
  };
  if (at != fp.blocks.begin()) link(*(at - 1), "the lines not covered before", "\u25B2");
  if (at + 1 != fp.blocks.end()) link(*(at + 1), "the next lines not covered", "\u25BC");
  return html.empty() ? html : html + " ";
}

// A row's category as HTML: its code, its meaning on hover, and for the UNC and LBC
// lines a link to the next line of the same category; empty without one.
std::string category_html(const FilePage &fp, std::size_t r) {
  if (fp.categories.empty() || fp.categories[r] >= CATEGORY_COUNT) return {};
  const auto c = static_cast<Category>(fp.categories[r]);
  const std::string code(category_code(c));
  std::string html = " <span class=\"k k" + code + "\" title=\"" + std::string(category_meaning(c));
  const std::vector<std::size_t> *chain = c == Category::UNC ? &fp.unc_rows : c == Category::LBC ? &fp.lbc_rows : nullptr;
  if (chain == nullptr) return html + "\">" + code + "</span>";
  const auto at = std::upper_bound(chain->begin(), chain->end(), r);
  if (at == chain->end()) return html + "; the last " + code + " line\">" + code + "</span>";
  const std::string next = std::to_string(fp.numbers[*at]);
  return html + "\"><a href=#refobj" + next + " title=\"the next " + code + " line: " + next + "\">" + code +
         "</a></span>";
}

// The HTML of source line n (1-based) of the page, its text `shown` as source_line_text
// makes it: highlighted in order, each line's highlighting starting from what the lines
// before left open; any other line plain.
std::string code_html(const FilePage &fp, std::uint64_t n, std::string_view shown) {
  std::string html;
  if (!fp.have_source || n > fp.text_lines.size()) return html;
  if (!fp.highlight) {
    append_source_html(html, shown);
    return html;
  }
  if (n < fp.highlighted) { // never: the rows are made in order
    fp.highlighting = {};
    fp.highlighted = 1;
  }
  for (; fp.highlighted < n; ++fp.highlighted) {
    std::string skipped;
    append_highlighted_c(skipped, source_line_text(fp.text_lines[fp.highlighted - 1]), fp.highlighting);
  }
  append_highlighted_c(html, shown, fp.highlighting);
  fp.highlighted = n + 1;
  return html;
}

// The page's rows [from, to) of its lines, as its template reads "rows". With the
// shipped template (fp.shipped), only the fields it reads: a page's arrays are most of
// its time, and it reads 9 of the 13.
vorlan::ArrayPtr line_rows(const FilePage &fp, std::size_t from, std::size_t to) {
  static const std::vector<std::string> ROW_FIELDS = {"lineText", "anchor", "zero", "hits", "state", "marks", "code",
                                                      "nav", "cat", "number", "hasCount", "branches", "source"};
  static const std::vector<std::string> SHIPPED_FIELDS(ROW_FIELDS.begin(), ROW_FIELDS.begin() + 9);
  const std::vector<std::string> &fields = fp.shipped ? SHIPPED_FIELDS : ROW_FIELDS;
  const vorlan::LcovFile &file = fp.file;
  const std::vector<std::uint64_t> &numbers = fp.numbers;
  std::vector<vorlan::ArrayPtr> cells((to - from) * fields.size());
  // The records of the slice's first line and after: both are in the order of their lines.
  const std::uint64_t first = from < to ? numbers[from] : 0;
  auto line = std::lower_bound(file.lines.begin(), file.lines.end(), first,
                               [](const auto &l, std::uint64_t n) { return l.line < n; });
  auto branch = std::lower_bound(file.branches.begin(), file.branches.end(), first,
                                 [](const auto &b, std::uint64_t n) { return b.line < n; });
  std::vector<const vorlan::LcovFile::Branch *> here;
  for (std::size_t r = from; r < to; ++r) {
    const std::uint64_t n = numbers[r];
    while (line != file.lines.end() && line->line < n) ++line;
    while (branch != file.branches.end() && branch->line < n) ++branch;
    const bool counted = line != file.lines.end() && line->line == n;
    here.clear();
    for (; branch != file.branches.end() && branch->line == n; ++branch) here.push_back(&*branch);
    const std::string number = std::to_string(n);
    const std::string text =
        fp.have_source && n <= fp.text_lines.size() ? source_line_text(fp.text_lines[n - 1]) : std::string();
    vorlan::ArrayPtr *row = &cells[(r - from) * fields.size()];
    row[0] = vorlan::make_string(number);
    row[1] = vorlan::make_string("refobj" + number);
    row[2] = vorlan::make_logical(counted && !(line->count > 0) && line->count == 0);
    row[3] = vorlan::make_string(counted ? count_text(line->count) : std::string());
    row[4] = vorlan::make_string(std::string(1, fp.states[r]));
    row[5] = vorlan::make_string(branch_marks(here, fp.file.branches.data(), fp.branch_categories));
    row[6] = vorlan::make_string(code_html(fp, n, text));
    row[7] = vorlan::make_string(block_links(fp, r));
    row[8] = vorlan::make_string(category_html(fp, r));
    if (fp.shipped) continue;
    row[9] = vorlan::make_scalar(static_cast<double>(n));
    row[10] = vorlan::make_logical(counted);
    row[11] = vorlan::make_string(here.empty() ? std::string() : branches_text(here));
    row[12] = vorlan::make_string(text);
  }
  return vorlan::make_struct_of({1, to - from}, fields, std::move(cells));
}

// The page's rows [from, to) of its functions, as its template reads "fns".
vorlan::ArrayPtr function_rows(const FilePage &fp, std::size_t from, std::size_t to) {
  static const std::vector<std::string> FN_FIELDS = {"name", "line", "lineText", "calls", "called"};
  std::vector<vorlan::ArrayPtr> fn_cells((to - from) * FN_FIELDS.size());
  for (std::size_t f = from; f < to; ++f) {
    const auto &fn = fp.file.functions[f];
    vorlan::ArrayPtr *cell = &fn_cells[(f - from) * FN_FIELDS.size()];
    cell[0] = vorlan::make_string(fn.name.empty() ? "(unnamed)" : fn.name);
    cell[1] = vorlan::make_scalar(static_cast<double>(fn.line));
    cell[2] = vorlan::make_string(std::to_string(fn.line));
    cell[3] = vorlan::make_string(count_text(fn.calls));
    cell[4] = vorlan::make_logical(fn.calls > 0);
  }
  return vorlan::make_struct_of({1, to - from}, FN_FIELDS, std::move(fn_cells));
}

// The data of a call for a file's page: its own fields, its lines [rows_from, rows_to)
// and its functions [fns_from, fns_to).
vorlan::ArrayPtr file_page_data(const FilePage &fp, std::size_t rows_from, std::size_t rows_to,
                                std::size_t fns_from, std::size_t fns_to) {
  vorlan::ArrayPtr data = vorlan::copy(fp.data.get());
  vorlan::set_field(data.get(), 0, "rows", line_rows(fp, rows_from, rows_to));
  vorlan::set_field(data.get(), 0, "fns", function_rows(fp, fns_from, fns_to));
  return data;
}


constexpr std::string_view CLOSING = " </tr> \n</table>\n";

// Beside the file pages in files/: the stylesheet and the script they link to.
constexpr const char *FILE_ASSETS[] = {"coverage.css", "coverage.js"};

// The fields of a file page's rows that hold HTML the command made, escaped as it was
// made: written as they are. No other page's data has fields of these names.
constexpr std::string_view MARKUP_NAMES[] = {"marks", "code", "nav", "cat"};
constexpr std::span<const std::string_view> MARKUP_FIELDS(MARKUP_NAMES);

// The table of a call: the bytes of its result, not a copy (a page can be a hundred
// megabytes), valid while the result lives.
struct RenderedTable {
  vorlan::CallResult result;
  std::string_view table;
};

// One call of the plug-in: the table, or none with `report` saying why. The data is freed
// once the call has read it.
std::optional<RenderedTable> render_table(const vorlan::Plugin &plugin, vorlan::ArrayPtr &data, const vxArray *format,
                                          const vxArray *options, std::string &report) {
  vorlan::EscapedData escaped;
  (void)prepare_data_texts(data, true, MARKUP_FIELDS);
  std::vector<const vxArray *> inputs{data.get(), format};
  if (options != nullptr) inputs.push_back(options);
  std::string console;
  vorlan::CallResult result;
  {
    vorlan::ConsoleCapture capture;
    result = plugin.call(1, inputs);
    console = capture.text();
  }
  data.reset();
  if (result.out_of_memory) throw std::bad_alloc();
  const vxArray *out = result.ok() && !result.outputs.empty() ? result.outputs[0].get() : nullptr;
  const std::string_view table =
      out != nullptr && vorlan::class_of(out) == vorlan::ClassId::Char
          ? std::string_view(static_cast<const char *>(vorlan::data(out)), vorlan::numel(out))
          : std::string_view();
  if (out == nullptr || result.prints != 0 || !table.ends_with(CLOSING)) {
    report = console;
    if (!report.empty() && report.back() != '\n') report += '\n';
    if (!result.error.empty()) report += "html-table: " + result.error + "\n";
    return std::nullopt;
  }
  return RenderedTable{std::move(result), table};
}

// The rows of a file's page that one call renders when the page is rendered in slices:
// a few megabytes of arrays and HTML at a time, however large the page.
constexpr std::size_t SLICE_ROWS = 4096;

// The shipped template of the file pages in its parts, for a page rendered in slices of
// rows: the elements before the loop over the functions (the first row), that loop, the
// elements between it and the loop over the lines, that loop, and those after it.
struct SlicedTemplate {
  std::vector<const vxArray *> first_row, between, after;
  const vxArray *fns_loop = nullptr, *rows_loop = nullptr;
};

// Whether an element of a template is {'ForEach', FIELD, ...}.
bool is_loop_over(const vxArray *element, std::string_view field) {
  const auto is_text = [](const vxArray *a, std::string_view t) {
    return a != nullptr && vorlan::class_of(a) == vorlan::ClassId::Char && vorlan::text(a) == t;
  };
  return vorlan::class_of(element) == vorlan::ClassId::Cell && vorlan::numel(element) >= 2 &&
         is_text(vorlan::cell(element, 0), "ForEach") && is_text(vorlan::cell(element, 1), field);
}

// The parts of `format` when it is the shipped template of the file pages (however it
// came: --file-template of a copy of it is the same); none for any other, whose pages are
// rendered by one call each. Its elements stay those of `format`.
//
// Why calls of its parts write the bytes of one call: the plug-in's writing depends on the
// rows before only through its counters of rows and cells. Row 0 has the columns' widths:
// each call but the first renders the template's first row again, as its own row 0, and
// cuts it off, so that the rows after it are written as rows after the first. A row
// group's separator spans as many cells as the widest row before it, and every row of the
// shipped template has the four of its first row. Each row ends within the element that
// opens it, a red one with its red rows ended ('\n', then in_endred): no row, and no red,
// is open where one call ends and the next begins.
std::optional<SlicedTemplate> sliced_template(const vxArray *format) {
  if (format == nullptr || vorlan::class_of(format) != vorlan::ClassId::Cell) return std::nullopt;
  static const std::string SHIPPED =
      vorlan::to_notation(vorlan::parse_notation(coverage_file_template_text(), "coverage-file.vl").get());
  if (vorlan::to_notation(format) != SHIPPED) return std::nullopt;
  SlicedTemplate parts;
  std::vector<const vxArray *> *into = &parts.first_row;
  for (std::size_t i = 0; i < vorlan::numel(format); ++i) {
    const vxArray *element = vorlan::cell(format, i);
    if (parts.fns_loop == nullptr && is_loop_over(element, "#fns")) {
      parts.fns_loop = element;
      into = &parts.between;
    } else if (parts.fns_loop != nullptr && parts.rows_loop == nullptr && is_loop_over(element, "#rows")) {
      parts.rows_loop = element;
      into = &parts.after;
    } else {
      into->push_back(element);
    }
  }
  if (parts.rows_loop == nullptr) return std::nullopt;
  return parts;
}

// A template of the elements given, copied.
vorlan::ArrayPtr template_of(std::initializer_list<std::span<const vxArray *const>> parts) {
  std::size_t n = 0;
  for (const auto &part : parts) n += part.size();
  vorlan::ArrayPtr format = vorlan::make_cell({1, n});
  std::size_t at = 0;
  for (const auto &part : parts)
    for (const vxArray *element : part) vorlan::set_cell(format.get(), at++, vorlan::copy(element));
  return format;
}

// What a file page shows of its lines, above its table: how the states of the lines
// and branches are told apart, and a link to its first block of lines not covered.
std::string file_legend(const FilePage &fp) {
  std::string html = "<p class=legend>Lines: <span class=c>covered</span> (a count above 0), <span class=u>not "
                     "covered</span> (0, a red row), <span class=p>a branch not taken</span> (a count, and a "
                     "branch marked \u2717 or -), no code (no count). Branches: <span class=m><i>+</i></span> taken, "
                     "<span class=m><b>\u2717</b></span> not taken, <span class=m><s>-</s></span> never evaluated "
                     "(its block never ran); a mark shows its block, branch and count on hover.";
  if (!fp.blocks.empty()) {
    const std::size_t lines = static_cast<std::size_t>(std::count(fp.states.begin(), fp.states.end(), 'u'));
    html += "<br>\n<a href=#refobj" + std::to_string(fp.numbers[fp.blocks.front()]) + ">The first line not covered</a>";
    html += " (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " in " +
            std::to_string(fp.blocks.size()) + (fp.blocks.size() == 1 ? " block" : " blocks") +
            "; \u25B2 and \u25BC beside a block lead to the one before and after)";
  }
  if (!fp.categories.empty()) {
    // The categories of the lines that the page shows, and the way to the first of those
    // that a change left uncovered.
    std::size_t counts[CATEGORY_COUNT] = {};
    for (const std::uint8_t c : fp.categories)
      if (c < CATEGORY_COUNT) ++counts[c];
    html += "<br>\nChanges: each counted line has its category beside its number";
    std::string seen;
    for (std::size_t c = 0; c < CATEGORY_COUNT; ++c) {
      if (counts[c] == 0) continue;
      const auto cat = static_cast<Category>(c);
      seen += seen.empty() ? ": " : ", ";
      seen += "<span class=\"k k" + std::string(category_code(cat)) + "\">" + std::string(category_code(cat)) + "</span> " +
              std::string(category_meaning(cat)) + " (" + std::to_string(counts[c]) + ")";
    }
    html += seen.empty() ? " (none here)." : seen + ".";
    if (!fp.branch_categories.empty()) html += " A branch's mark names its own category on hover.";
    const auto first = [&](const std::vector<std::size_t> &rows, const char *code) {
      if (rows.empty()) return;
      html += " <a href=#refobj" + std::to_string(fp.numbers[rows.front()]) + ">The first " + code + " line</a>";
      html += rows.size() > 1 ? std::string(" (its code leads to the next).") : std::string(".");
    };
    first(fp.unc_rows, "UNC");
    first(fp.lbc_rows, "LBC");
  }
  return html + "</p>\n";
}

// Renders a file's page and writes it to `into`: in one call, or with the shipped
// template (`sliced`) and more rows than a slice, in calls of a slice of rows each, whose
// tables are written as they come and make the bytes of one call. False, with `report`
// saying why, when a call fails; the page is then not written.
bool write_file_page(const vorlan::Plugin &plugin, const FilePage &fp, const PageTemplates &t,
                     const SlicedTemplate *sliced, const PageFrame &frame, const std::string &into,
                     std::string &report) {
  const std::size_t lines = fp.numbers.size(), functions = fp.file.functions.size();
  if (sliced == nullptr || lines + functions <= SLICE_ROWS) {
    vorlan::ArrayPtr data = file_page_data(fp, 0, lines, 0, functions);
    const std::optional<RenderedTable> rendered = render_table(plugin, data, t.file_format, t.file_options, report);
    if (!rendered) return false;
    const std::string_view pieces[] = {frame.head, rendered->table, frame.tail};
    write_new_file(into, pieces);
    return true;
  }
  using Part = std::span<const vxArray *const>;
  const Part first_row = sliced->first_row, between = sliced->between, after = sliced->after;
  const Part fns_loop(&sliced->fns_loop, 1), rows_loop(&sliced->rows_loop, 1);
  // The table's opening and the template's first row: the table of every call starts
  // with them, and the page has them once, from the first call.
  std::string start;
  {
    vorlan::ArrayPtr data = file_page_data(fp, 0, 0, 0, 0);
    const vorlan::ArrayPtr format = template_of({first_row});
    const std::optional<RenderedTable> rendered = render_table(plugin, data, format.get(), t.file_options, report);
    if (!rendered) return false;
    start = rendered->table.substr(0, rendered->table.size() - CLOSING.size());
  }
  NewFile out(into);
  out.write(frame.head);
  std::size_t cut = 0; // of the start of each call's table: nothing of the first's
  const auto call = [&](std::initializer_list<Part> parts, std::size_t rows_from, std::size_t rows_to,
                        std::size_t fns_from, std::size_t fns_to) {
    vorlan::ArrayPtr data = file_page_data(fp, rows_from, rows_to, fns_from, fns_to);
    const vorlan::ArrayPtr format = template_of(parts);
    const std::optional<RenderedTable> rendered = render_table(plugin, data, format.get(), t.file_options, report);
    if (!rendered) return false;
    const std::string_view table = rendered->table.substr(0, rendered->table.size() - CLOSING.size());
    if (!table.starts_with(start)) {
      report = "html-table: a slice of the page's rows does not start with the table's first row\n";
      return false;
    }
    out.write(table.substr(cut));
    cut = start.size();
    return true;
  };
  for (std::size_t f = 0; f == 0 || f < functions; f += SLICE_ROWS)
    if (!call({first_row, fns_loop}, 0, 0, f, std::min(functions, f + SLICE_ROWS))) return false;
  for (std::size_t r = 0; r == 0 || r < lines; r += SLICE_ROWS) {
    const std::size_t to = std::min(lines, r + SLICE_ROWS);
    if (!call({first_row, r == 0 ? between : Part(), rows_loop, to == lines ? after : Part()}, r, to, 0, 0))
      return false;
  }
  out.write(CLOSING);
  out.write(frame.tail);
  out.finish();
  return true;
}

vorlan::ArrayPtr folder_page_data(const Coverage &coverage, const SiteSettings &settings,
                                  const Coverage::FolderPage &page);

// Where the pages go while they are rendered, and what renders them.
struct Staging {
  std::filesystem::path files, folders; // the folders of new pages
  PageTemplates templates;
  std::function<void()> check_stop; // between pages, where this process renders them
};

// Renders and writes pages until none is left, taking the number of the next one from
// `next` (shared by the workers, so that none waits while another has pages left): the
// file pages, then the folder pages. Returns the exit status.
int render_pages(const Coverage &coverage, const SiteSettings &settings, const Staging &staging,
                 std::atomic<std::size_t> &next, PageMessages &messages) {
  std::optional<vorlan::Plugin> plugin;
  try {
    plugin.emplace(vorlan::Plugin::open(settings.plugin_path));
  } catch (const vorlan::HostError &e) {
    messages.add(0, std::string("html-table: ") + e.what());
    return 2;
  }
  const std::size_t files = coverage.pages.size(), all = files + coverage.folder_pages.size();
  const PageTemplates &t = staging.templates;
  const std::optional<SlicedTemplate> sliced = sliced_template(t.file_format);
  // A folder page is a summary of its folder: the same stylesheet and script.
  const std::string folder_head = coverage_page_head();
  // The file pages share the stylesheet and the script, in files/ beside them: the
  // pages of a site of 20,000 files would hold 80 MB of copies.
  const std::string file_head = std::string("<link rel=stylesheet href=") + FILE_ASSETS[0] + ">\n<script src=" +
                                FILE_ASSETS[1] + "></script>\n";
  // The folder pages first, then the file pages: a folder page of hundreds of rows
  // taken last would keep its worker busy after the others are done. The messages keep
  // the pages' own numbers, files first.
  const std::size_t folders = all - files;
  for (std::size_t taken = next.fetch_add(1, std::memory_order_relaxed); taken < all;
       taken = next.fetch_add(1, std::memory_order_relaxed)) {
    const std::size_t k = taken < folders ? files + taken : taken - folders;
    if (staging.check_stop) staging.check_stop();
    std::string report, path, header;
    std::optional<RenderedTable> rendered;
    std::filesystem::path into;
    if (k < files) {
      const Coverage::Page &page = coverage.pages[k];
      FilePage fp;
      fp.shipped = sliced.has_value();
      read_file_page(fp, coverage, settings, k, messages);
      // The data's own fields as the header shows them, before its texts are escaped.
      vorlan::ArrayPtr shown = vorlan::make_struct({1, 1});
      for (const char *kind : KINDS)
        vorlan::set_field(shown.get(), 0, kind, vorlan::copy(vorlan::field(fp.data.get(), 0, kind)));
      set_shown_counts(shown.get(), 0, settings);
      if (coverage.diff) set_shown_changes(shown.get(), 0, coverage.diff->entries[page.entry], settings);
      path = page.path;
      header = header_html(coverage, settings, shown.get(), 0, path, page.back, page.crumbs, file_legend(fp));
      into = staging.files / std::filesystem::path(page.file).filename();
      const PageFrame frame = page_frame(settings.title + ": " + path, settings.lang, header, file_head);
      if (write_file_page(*plugin, fp, t, sliced ? &*sliced : nullptr, frame, into.string(), report)) continue;
    } else {
      const Coverage::FolderPage &page = coverage.folder_pages[k - files];
      vorlan::ArrayPtr data = folder_page_data(coverage, settings, page);
      path = page.changed_view ? page.path : page.path + "/";
      header = header_html(coverage, settings, data.get(), 0, path, page.back, page.crumbs);
      rendered = render_table(*plugin, data, t.folder_format, t.folder_options, report);
      into = staging.folders / std::filesystem::path(page.file).filename();
    }
    if (!rendered) {
      messages.add(k, report + "html-table: the page of " + printable(path) + " failed");
      return 1;
    }
    const PageFrame frame = page_frame(settings.title + ": " + path, settings.lang, header, folder_head);
    const std::string_view pieces[] = {frame.head, rendered->table, frame.tail};
    write_new_file(into.string(), pieces);
  }
  return 0;
}

// Runs `work` on a thread of its own and returns its result (or throws what it threw).
// A new thread's allocations come from an arena of their own, made for it: in a worker,
// not the heap that it shares with the process that started it, whose free blocks, left
// by reading the tracefiles, are slow to search and would be copied page by page as
// they are written.
template <class Work> int on_own_arena(Work work) {
  int result = 0;
  std::exception_ptr error;
  std::thread thread([&] {
    try {
      result = work();
    } catch (...) {
      error = std::current_exception();
    }
  });
  thread.join();
  if (error) std::rethrow_exception(error);
  return result;
}

unsigned job_count(unsigned asked, std::size_t pages) {
  unsigned jobs = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(pages, 1)));
}

// The one warning of the sources of a kind not read: their number and the first.
std::string unread_sources_warning(char kind, std::size_t count, const std::string &first, const SiteSettings &settings) {
  const bool one = count == 1;
  std::string text = "html-table: warning: " + std::to_string(count) + (one ? " source " : " sources ");
  text += kind == OUTSIDE_MARK ? (one ? "lies" : "lie") + std::string(" outside the folders sources are read from")
                               : (one ? "is" : "are") + std::string(" larger than the input limit of ") +
                                     size_text(settings.max_source);
  text += one ? " (" + first + "); its page has" : " (the first: " + first + "); their pages have";
  text += " the counts and no text";
  if (kind == OUTSIDE_MARK)
    text += ". Sources are read from the current folder, --source-root DIR, the NEW of --source-prefix OLD=NEW and "
            "--allow-sources DIR ('/': any folder), never from /proc, /sys or /dev";
  else
    text += " (--max-input SIZE changes it)";
  return text + "\n";
}

// Messages of all workers in the pages' order (those of one page in their order), then
// one warning for each kind of source not read that they marked.
void print_messages(const std::string &text, const SiteSettings &settings) {
  std::vector<std::pair<std::size_t, std::string>> messages;
  std::size_t at = 0;
  while (at < text.size()) {
    char *end = nullptr;
    const std::size_t page = std::strtoull(text.c_str() + at, &end, 10);
    const std::size_t length = std::strtoull(end + 1, &end, 10);
    const std::size_t from = static_cast<std::size_t>(end + 1 - text.c_str());
    if (from > text.size() || length > text.size() - from) break;
    messages.emplace_back(page, text.substr(from, length));
    at = from + length;
  }
  std::stable_sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  struct Unread {
    char kind;
    std::size_t count = 0;
    std::string first;
  } unread[] = {{OUTSIDE_MARK, 0, {}}, {TOO_LARGE_MARK, 0, {}}};
  for (const auto &[page, message] : messages) {
    if (!message.starts_with('\0')) {
      std::fputs(message.c_str(), stderr);
      continue;
    }
    for (Unread &u : unread)
      if (message.size() > 1 && message[1] == u.kind && u.count++ == 0)
        u.first = message.substr(2, message.size() - 3); // less its line end
  }
  for (const Unread &u : unread)
    if (u.count > 0) std::fputs(unread_sources_warning(u.kind, u.count, u.first, settings).c_str(), stderr);
}

} // namespace

std::string percent_text(double hit, double total) {
  if (!(total > 0)) return "NA";
  char text[48];
  const double tenths = std::max(0.0, floored_tenths(hit, total));
  std::snprintf(text, sizeof text, "%.0f.%.0f%%", std::floor(tenths / 10), std::fmod(tenths, 10));
  return text;
}

std::string summary_text(const vxArray *data) {
  // lcov's names, padded with dots to one width, and its words for the counts.
  constexpr const char *NAMES[] = {"lines......", "functions..", "branches..."};
  constexpr const char *ONE[] = {"line", "function", "branch"};
  constexpr const char *MANY[] = {"lines", "functions", "branches"};
  std::string text = "Summary coverage rate:\n";
  for (std::size_t k = 0; k < 3; ++k) {
    const double hit = count_of(data, 0, KINDS[k], "hit"), total = count_of(data, 0, KINDS[k], "total");
    text += "  ";
    text += NAMES[k];
    text += ": ";
    if (total > 0)
      text += percent_text(hit, total) + " (" + count_text(hit) + " of " + count_text(total) + " " +
              (total == 1 ? ONE[k] : MANY[k]) + ")\n";
    else
      text += "no data found\n";
  }
  return text;
}

std::string summary_markdown(const vxArray *data, std::string_view title) {
  std::string text = markdown_heading(title) + "\n| | percent | hit | total |\n|---|--:|--:|--:|\n";
  for (std::size_t k = 0; k < 3; ++k) {
    const double hit = count_of(data, 0, KINDS[k], "hit"), total = count_of(data, 0, KINDS[k], "total");
    text += std::string("| ") + KIND_TITLES[k] + " | " + percent_text(hit, total) + " | " + count_text(hit) + " | " +
            count_text(total) + " |\n";
  }
  return text + "\n";
}

std::string gate_failures(const vxArray *data, const Gates &gates) {
  const std::optional<std::string> *wanted[] = {&gates.lines, &gates.functions, &gates.branches};
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!*wanted[k]) continue;
    const double hit = count_of(data, 0, KINDS[k], "hit"), total = count_of(data, 0, KINDS[k], "total");
    if (!below_percent(hit, total, **wanted[k])) continue;
    text += std::string("html-table: ") + KINDS[k] + ": " + percent_text(hit, total) + " (" + count_text(hit) +
            " of " + count_text(total) + "), below --fail-under-" + KINDS[k] + " " + **wanted[k] + "\n";
  }
  return text;
}

std::string change_gate_failures(const Differential &diff, const Gates &gates) {
  std::string text;
  const double hit = static_cast<double>(diff.total.of(0, Category::GNC));
  const double total = hit + static_cast<double>(diff.total.of(0, Category::UNC));
  if (gates.changed_lines && below_percent(hit, total, *gates.changed_lines))
    text += "html-table: changed lines: " + percent_text(hit, total) + " (" + count_text(hit) + " of " +
            count_text(total) + "), below --fail-under-changed-lines " + *gates.changed_lines + "\n";
  std::string found;
  constexpr const char *ONE[] = {"line", "branch", "function"};
  constexpr const char *MANY[] = {"lines", "branches", "functions"};
  for (const Category c : gates.categories) {
    std::string counts;
    for (std::size_t kind = 0; kind < 3; ++kind) {
      const std::uint64_t n = diff.total.of(kind, c);
      if (n == 0) continue;
      if (!counts.empty()) counts += ", ";
      counts += std::to_string(n) + " " + (n == 1 ? ONE[kind] : MANY[kind]);
    }
    if (counts.empty()) continue;
    if (!found.empty()) found += ", ";
    found += std::string(category_code(c)) + " (" + counts + ")";
  }
  if (!found.empty())
    text += "html-table: categories " + found + ", above 0 with --fail-on-categories " + gates.categories_text + "\n";
  return text;
}

std::string change_summary_text(const Differential &diff) {
  const double hit = static_cast<double>(diff.total.of(0, Category::GNC));
  const double total = hit + static_cast<double>(diff.total.of(0, Category::UNC));
  std::string text = "  changed....: ";
  text += total > 0 ? percent_text(hit, total) + " (" + count_text(hit) + " of " + count_text(total) +
                          (total == 1 ? " new line)\n" : " new lines)\n")
                    : "no new lines\n";
  const std::string categories = categories_text(diff.total);
  text += "  categories.: " + (categories.empty() ? std::string("none") : categories) + "\n";
  return text;
}

std::string change_summary_row(const Differential &diff) {
  const double hit = static_cast<double>(diff.total.of(0, Category::GNC));
  const double total = hit + static_cast<double>(diff.total.of(0, Category::UNC));
  return "| Changed lines | " + percent_text(hit, total) + " | " + count_text(hit) + " | " + count_text(total) + " |\n";
}

std::string source_line_text(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\t') {
      const std::size_t spaces = 8 - column % 8;
      out.append(spaces, ' ');
      column += spaces;
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(line, i);
    if (n == 0) {
      // One U+FFFD for the longest start of a sequence that could have gone on, and
      // for each byte that cannot start one.
      out += "\xEF\xBF\xBD";
      std::size_t k = i + 1;
      const auto c = static_cast<unsigned char>(line[i]);
      if (c >= 0xC2 && c <= 0xF4) {
        std::size_t need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        while (need > 0 && k < line.size()) {
          const auto next = static_cast<unsigned char>(line[k]);
          unsigned lo = 0x80, hi = 0xBF;
          if (k == i + 1) {
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
          }
          if (next < lo || next > hi) break;
          ++k;
          --need;
        }
      }
      i = k;
    } else {
      out.append(line.substr(i, n));
      i += n;
    }
    ++column;
  }
  return out;
}

Coverage read_coverage(const std::vector<std::string> &paths, std::size_t max_bytes, const SourceFilter &filter) {
  Coverage c;
  c.reader = std::make_unique<vorlan::LcovReader>();
  c.reader->set_filter(filter.include, filter.exclude);
  read_into(*c.reader, paths, max_bytes);
  const std::vector<bool> matched = c.reader->filter_matches();
  for (std::size_t i = 0; i < matched.size(); ++i) {
    const bool included = i < filter.include.size();
    if (!matched[i])
      std::fprintf(stderr, "html-table: warning: %s '%s' matches no source file\n", included ? "--include" : "--exclude",
                   printable(included ? filter.include[i] : filter.exclude[i - filter.include.size()]).c_str());
  }
  if (!matched.empty() && c.reader->file_order().empty())
    throw CommandError("--include and --exclude leave no source file of the tracefiles");
  c.data = c.reader->value();
  check_counts_shown(c.data.get());
  return c;
}

std::string site_date(const std::string &option) {
  if (!option.empty()) return option;
  std::time_t when = std::time(nullptr);
  if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    long long seconds = 0;
    const std::string_view text(epoch);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0)
      throw CommandError("SOURCE_DATE_EPOCH '" + printable(text) + "' is not a number of seconds");
    when = static_cast<std::time_t>(seconds);
  }
  std::tm tm{};
  char text[32] = "";
  if (gmtime_r(&when, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

std::unique_ptr<vorlan::LcovReader> read_baseline(const ChangeInputs &inputs, std::size_t max_bytes) {
  if (inputs.baseline.empty()) return nullptr;
  auto baseline = std::make_unique<vorlan::LcovReader>();
  read_into(*baseline, inputs.baseline, max_bytes);
  return baseline;
}

void read_differential(Coverage &coverage, const ChangeInputs &inputs, std::unique_ptr<vorlan::LcovReader> baseline,
                       std::size_t max_bytes) {
  std::vector<std::string> warnings;
  std::optional<Diff> diff;
  if (!inputs.diff.empty()) diff = parse_diff(read_input(inputs.diff, max_bytes), input_name(inputs.diff), warnings);
  auto d = std::make_unique<Differential>(make_differential(*coverage.reader, coverage.data.get(), baseline.get(),
                                                             diff ? &*diff : nullptr, inputs.diff_root, warnings));
  for (const std::string &w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  d->baseline_names = inputs.baseline;
  d->diff_name = inputs.diff;
  d->baseline_date = inputs.baseline_date;
  if (d->baseline_date.empty() && !inputs.baseline.empty() && inputs.baseline.front() != "-") {
    // The baseline's date: its first tracefile's modification time, as a UTC date.
    struct stat st {};
    std::tm tm{};
    char text[32] = "";
    if (stat(inputs.baseline.front().c_str(), &st) == 0 && gmtime_r(&st.st_mtime, &tm) != nullptr)
      std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    d->baseline_date = text;
  }
  coverage.diff = std::move(d);
  coverage.baseline = std::move(baseline);
}

namespace {

// A page's file name in `folder` ("files/", "folders/"): its number, then its name with
// every byte but letters, digits, '.', '-' and '_' as '_', at most 60 of them. The number
// makes it unique, and it starts with a digit, so it is never "." or "..".
std::string numbered_file_name(std::string_view folder, std::size_t number, std::string_view name) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05zu-", number);
  std::string file(folder);
  file += digits;
  for (std::size_t i = 0; i < name.size() && i < 60; ++i) {
    const char c = name[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    file += plain ? c : '_';
  }
  return file + ".html";
}

// Splits the entries, in the order shown, into the summary and the pages of folders.
struct PagePlanner {
  Coverage &coverage;
  const SiteSettings &settings;
  const vxArray *entries;
  const std::vector<std::size_t> &order;   // the entries in the order shown
  const std::vector<double> &depth;        // by entry
  const std::vector<bool> &is_file;        // by entry
  std::vector<std::size_t> end;            // by position in `order`: its contents end before end[p]
  std::vector<std::string> host;           // by entry: the page that shows its row
  std::vector<std::string> file_links;     // by entry: a file's page, from the summary's folder

  // The rows of the positions [from, to) of `order` that a page shows, and the pages of
  // the folders it does not show whole. `page` names the page from the summary's folder,
  // `up` how to get there from it ("" or "../").
  ShownEntries plan(std::size_t from, std::size_t to, double base, const std::string &page, const std::string &up) {
    ShownEntries shown;
    shown.base = base;
    const bool whole = to - from <= settings.max_rows;
    for (std::size_t p = from; p < to; p = whole ? p + 1 : end[p]) {
      const std::size_t i = order[p];
      shown.rows.push_back(i);
      host[i] = page;
      if (is_file[i]) {
        shown.links.push_back(file_links[i].empty() ? std::string() : up + file_links[i]);
        continue;
      }
      if (whole || end[p] == p + 1) {
        shown.links.emplace_back();
        continue;
      }
      const std::string file = numbered_file_name("folders/", coverage.folder_pages.size() + 1,
                                                  vorlan::text(vorlan::field(entries, i, "name")));
      // From a folder page, in folders/ itself, a sub-folder's page is a sibling.
      shown.links.push_back(up.empty() ? file : file.substr(std::string("folders/").size()));
      Coverage::FolderPage folder;
      folder.file = file;
      folder.path = vorlan::text(vorlan::field(entries, i, "path"));
      folder.back = "../" + page + "#entry" + std::to_string(i);
      folder.entry = i;
      const std::size_t at = coverage.folder_pages.size();
      coverage.folder_pages.push_back(std::move(folder));
      ShownEntries below = plan(p + 1, end[p], depth[i], file, "../");
      coverage.folder_pages[at].shown = std::move(below);
    }
    return shown;
  }
};

// The fields of the summary's rows: the value's entries', then those the template shows.
std::vector<std::string> row_fields(const vxArray *entries, bool differential) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < vorlan::field_count(entries); ++k) names.push_back(vorlan::field_name(entries, k));
  for (const char *kind : KINDS) {
    names.push_back(std::string(kind) + "Percent");
    names.push_back(std::string(kind) + "Colour");
  }
  for (const char *more : {"low", "anchor", "hasPage", "href"}) names.emplace_back(more);
  if (differential)
    for (const char *more : {"changedLines", "changedPercent", "changedColour", "categories", "changed"})
      names.emplace_back(more);
  return names;
}

// The rows of one page as its template reads them: copies of the value's entries, with
// their depth below the page's folder and the fields that show their counts and links.
vorlan::ArrayPtr shown_rows(const Coverage &coverage, const SiteSettings &settings, const ShownEntries &shown) {
  const vxArray *entries = vorlan::field(coverage.data.get(), 0, "entries");
  const std::size_t own = vorlan::field_count(entries);
  const auto depth_k = static_cast<std::size_t>(vorlan::field_index(entries, "depth"));
  const Differential *diff = coverage.diff.get();
  vorlan::ArrayPtr rows = vorlan::make_struct({1, shown.rows.size()}, row_fields(entries, diff != nullptr));
  vxArray *out = rows.get();
  for (std::size_t r = 0; r < shown.rows.size(); ++r) {
    const std::size_t i = shown.rows[r];
    for (std::size_t k = 0; k < own; ++k)
      vorlan::set_field_at_index(out, r, k,
                                 k == depth_k ? vorlan::make_scalar(shown.flat ? 1.0 : vorlan::element(vorlan::field_at_index(entries, i, k), 0) - shown.base)
                                              : vorlan::copy(vorlan::field_at_index(entries, i, k)));
    if (shown.flat) vorlan::set_field(out, r, "name", vorlan::copy(vorlan::field(entries, i, "path")));
    set_shown_counts(out, r, settings);
    vorlan::set_field(out, r, "anchor", vorlan::make_string("entry" + std::to_string(i)));
    vorlan::set_field(out, r, "hasPage", vorlan::make_logical(!shown.links[r].empty()));
    vorlan::set_field(out, r, "href", vorlan::make_string(shown.links[r]));
    if (diff != nullptr) {
      set_shown_changes(out, r, diff->entries[i], settings);
      vorlan::set_field(out, r, "changed", vorlan::make_logical(diff->changed[i]));
    }
  }
  return rows;
}

// A folder page's data: the folder's own counts as the summary's total, and its rows.
vorlan::ArrayPtr folder_page_data(const Coverage &coverage, const SiteSettings &settings,
                                  const Coverage::FolderPage &page) {
  const vxArray *entries = vorlan::field(coverage.data.get(), 0, "entries");
  vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
  if (page.changed_view) {
    // The changed files' own totals.
    double sums[3][2] = {};
    CategoryCounts changes;
    for (const std::size_t i : page.shown.rows) {
      for (std::size_t k = 0; k < 3; ++k) {
        sums[k][0] += count_of(entries, i, KINDS[k], "hit");
        sums[k][1] += count_of(entries, i, KINDS[k], "total");
      }
      changes.add(coverage.diff->entries[i]);
    }
    vorlan::set_field(data.get(), 0, "name", vorlan::make_string("Changed files"));
    for (std::size_t k = 0; k < 3; ++k) {
      vorlan::ArrayPtr counts = vorlan::make_struct({1, 1});
      vorlan::set_field(counts.get(), 0, "hit", vorlan::make_scalar(sums[k][0]));
      vorlan::set_field(counts.get(), 0, "total", vorlan::make_scalar(sums[k][1]));
      vorlan::set_field(data.get(), 0, KINDS[k], std::move(counts));
    }
    set_shown_counts(data.get(), 0, settings);
    vorlan::set_field(data.get(), 0, "redBelow", vorlan::make_scalar(settings.red_below));
    vorlan::set_field(data.get(), 0, "greenFrom", vorlan::make_scalar(settings.green_from));
    vorlan::set_field(data.get(), 0, "differential", vorlan::make_logical(true));
    set_shown_changes(data.get(), 0, changes, settings);
    vorlan::set_field(data.get(), 0, "entries", shown_rows(coverage, settings, page.shown));
    return data;
  }
  for (const char *f : {"name", "lines", "functions", "branches"})
    vorlan::set_field(data.get(), 0, f, vorlan::copy(vorlan::field(entries, page.entry, f)));
  set_shown_counts(data.get(), 0, settings);
  vorlan::set_field(data.get(), 0, "redBelow", vorlan::make_scalar(settings.red_below));
  vorlan::set_field(data.get(), 0, "greenFrom", vorlan::make_scalar(settings.green_from));
  vorlan::set_field(data.get(), 0, "differential", vorlan::make_logical(coverage.diff != nullptr));
  if (coverage.diff) set_shown_changes(data.get(), 0, coverage.diff->entries[page.entry], settings);
  vorlan::set_field(data.get(), 0, "entries", shown_rows(coverage, settings, page.shown));
  return data;
}

} // namespace

void plan_site(Coverage &coverage, const SiteSettings &settings, bool links) {
  const vxArray *entries = vorlan::field(coverage.data.get(), 0, "entries");
  const std::size_t n = vorlan::numel(entries);
  std::vector<double> depth(n), hit(n), total(n);
  std::vector<bool> is_file(n);
  for (std::size_t i = 0; i < n; ++i) {
    depth[i] = vorlan::element(vorlan::field(entries, i, "depth"), 0);
    is_file[i] = vorlan::element(vorlan::field(entries, i, "isFile"), 0) != 0;
    hit[i] = count_of(entries, i, "lines", "hit");
    total[i] = count_of(entries, i, "lines", "total");
  }
  coverage.pages.clear();
  coverage.folder_pages.clear();
  std::vector<std::string> file_links(n);
  const std::vector<std::size_t> numbers = coverage.reader->file_order();
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_file[i]) continue;
    const std::size_t k = coverage.pages.size();
    Coverage::Page page{numbered_file_name("files/", k + 1, vorlan::text(vorlan::field(entries, i, "name"))),
                        vorlan::text(vorlan::field(entries, i, "path")), i, numbers.at(k), {}, {}};
    if (links) file_links[i] = page.file;
    coverage.pages.push_back(std::move(page));
  }
  // Missed: the most lines missed first; percent: the lowest percent of lines first.
  std::vector<std::size_t> order;
  if (settings.sort == "missed") {
    order = sorted_order(depth, [&](std::size_t a, std::size_t b) { return total[a] - hit[a] > total[b] - hit[b]; });
  } else if (settings.sort == "percent") {
    order = sorted_order(depth, [&](std::size_t a, std::size_t b) {
      // NA (nothing to count) after every percent
      if ((total[a] > 0) != (total[b] > 0)) return total[a] > 0;
      return total[a] > 0 && hit[a] * total[b] < hit[b] * total[a];
    });
  } else {
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
  }
  std::vector<double> depth_shown(n);
  for (std::size_t p = 0; p < n; ++p) depth_shown[p] = depth[order[p]];
  PagePlanner planner{coverage, settings, entries, order, depth, is_file, content_ends(depth_shown),
                      std::vector<std::string>(n), std::move(file_links)};
  const std::string summary = url_path(std::filesystem::path(settings.output_file).filename().string());
  if (links) {
    coverage.summary = planner.plan(0, n, 0, summary, "");
  } else {
    // Without pages beside it the summary shows every entry.
    coverage.summary = ShownEntries{order, std::vector<std::string>(n), 0};
  }
  // Each file page links back to the row of the page that shows it.
  for (Coverage::Page &page : coverage.pages)
    page.back = "../" + (links ? planner.host[page.entry] : summary) + "#entry" + std::to_string(page.entry);
  if (!links) return;

  // The path of each page as links: the summary, each folder above (its own page, else
  // its row), and the page's own name.
  std::vector<std::size_t> parent(n, n), open;
  for (std::size_t i = 0; i < n; ++i) {
    while (!open.empty() && depth[open.back()] >= depth[i]) open.pop_back();
    if (!open.empty()) parent[i] = open.back();
    open.push_back(i);
  }
  std::vector<std::string> own_page(n);
  for (const Coverage::FolderPage &folder : coverage.folder_pages) own_page[folder.entry] = folder.file;
  const auto path_links = [&](std::size_t entry) {
    std::vector<std::size_t> above;
    for (std::size_t a = parent[entry]; a < n; a = parent[a]) above.push_back(a);
    std::string html = "<nav class=crumbs><a href=\"../" + summary + "\">";
    append_html_escaped(html, settings.title);
    html += "</a>";
    for (auto a = above.rbegin(); a != above.rend(); ++a) {
      html += " \u203A <a href=\"../";
      append_html_escaped(html, own_page[*a].empty() ? planner.host[*a] + "#entry" + std::to_string(*a) : own_page[*a]);
      html += "\">";
      append_html_escaped(html, vorlan::text(vorlan::field(entries, *a, "name")));
      html += "</a>";
    }
    html += " \u203A ";
    append_html_escaped(html, vorlan::text(vorlan::field(entries, entry, "name")));
    return html + "</nav>\n";
  };
  for (Coverage::Page &page : coverage.pages) page.crumbs = path_links(page.entry);
  for (Coverage::FolderPage &folder : coverage.folder_pages) folder.crumbs = path_links(folder.entry);

  // With a diff: the changed files on a page of their own, those with the most
  // uncovered new lines first, then those with the most lines that lost their coverage,
  // then in the summary's order.
  if (coverage.diff && !coverage.diff->diff_name.empty()) {
    const Differential &d = *coverage.diff;
    Coverage::FolderPage view;
    view.file = CHANGED_VIEW;
    view.path = "Changed files";
    view.back = "../" + summary;
    view.entry = 0;
    view.changed_view = true;
    view.shown.flat = true;
    for (const std::size_t i : order)
      if (is_file[i] && d.changed[i]) view.shown.rows.push_back(i);
    std::stable_sort(view.shown.rows.begin(), view.shown.rows.end(), [&d](std::size_t a, std::size_t b) {
      const std::uint64_t ua = d.entries[a].of(0, Category::UNC), ub = d.entries[b].of(0, Category::UNC);
      if (ua != ub) return ua > ub;
      return d.entries[a].of(0, Category::LBC) > d.entries[b].of(0, Category::LBC);
    });
    for (const std::size_t i : view.shown.rows) view.shown.links.push_back("../" + planner.file_links[i]);
    std::string crumbs = "<nav class=crumbs><a href=\"../" + summary + "\">";
    append_html_escaped(crumbs, settings.title);
    view.crumbs = crumbs + "</a> \u203A Changed files</nav>\n";
    coverage.folder_pages.push_back(std::move(view));
  }
}

vorlan::ArrayPtr summary_data(const Coverage &coverage, const SiteSettings &settings) {
  const vxArray *value = coverage.data.get();
  vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
  for (std::size_t k = 0; k < vorlan::field_count(value); ++k) {
    const std::string &f = vorlan::field_name(value, k);
    vorlan::set_field(data.get(), 0, f,
                      f == "entries" ? shown_rows(coverage, settings, coverage.summary)
                                     : vorlan::copy(vorlan::field_at_index(value, 0, k)));
  }
  vorlan::set_field(data.get(), 0, "redBelow", vorlan::make_scalar(settings.red_below));
  vorlan::set_field(data.get(), 0, "greenFrom", vorlan::make_scalar(settings.green_from));
  set_shown_counts(data.get(), 0, settings);
  vorlan::set_field(data.get(), 0, "differential", vorlan::make_logical(coverage.diff != nullptr));
  if (coverage.diff) set_shown_changes(data.get(), 0, coverage.diff->total, settings);
  return data;
}

std::string summary_header(const Coverage &coverage, const SiteSettings &settings, const vxArray *summary) {
  return header_html(coverage, settings, summary, 0, settings.title, "");
}

std::vector<std::string> source_folders(const SiteSettings &settings) {
  std::vector<std::string> named{"."};
  if (!settings.source_root.empty()) named.push_back(settings.source_root);
  for (const auto &[from, to] : settings.source_prefixes)
    if (!to.empty()) named.push_back(to);
  named.insert(named.end(), settings.allow_sources.begin(), settings.allow_sources.end());
  std::vector<std::string> folders;
  for (const std::string &name : named)
    if (std::string folder = resolved_path(name); !folder.empty()) folders.push_back(std::move(folder));
  return folders;
}

namespace {

// The mark of a folder of pages that the command made: a file in it beside the pages,
// whose name no page has.
constexpr const char *MARK = ".html-table-pages";
constexpr std::string_view MARK_TEXT =
    "The pages of this folder were written by html-table coverage, which replaces the folder whole on its next "
    "run; it refuses to while the folder holds anything else.\n";
// The start of the names of the run's own files and folders beside the summary: its new
// folders of pages (".html-table.files.XXXXXX") as its temporary files.
constexpr std::string_view OWN_PREFIX = ".html-table.";

// The signals that stop a run while it has new folders: blocked, and read from a
// signalfd where the run can wait for them with its workers, so that it removes what it
// made before it ends as the signal would have ended it. A signal that the run was
// started with ignored (nohup's SIGHUP) stays ignored.
class StopSignals {
public:
  StopSignals() {
    sigemptyset(&set_);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction action {};
      if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&set_, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set_, &before_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
      const int error = errno;
      pthread_sigmask(SIG_SETMASK, &before_, nullptr);
      throw CommandError(std::string("cannot watch for signals: ") + std::strerror(error));
    }
  }
  // A signal that came since the last read and was not read ends the run here.
  ~StopSignals() {
    close(fd_);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  int fd() const { return fd_; }
  // The signal that came, or 0.
  int pending() const {
    signalfd_siginfo info{};
    const ssize_t n = read(fd_, &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }
  // In a worker: the signals as the run was started with them.
  void in_worker() const {
    close(fd_);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

private:
  sigset_t set_{}, before_{};
  int fd_ = -1;
};

} // namespace

// A new folder of pages and the place it takes.
struct SiteMove {
  std::filesystem::path staged, target;
  std::filesystem::path old;  // where the old folder went, on a file system that cannot exchange
  bool exchanged = false;     // staged and target exchanged: staged holds the old folder
  bool moved = false;         // staged is now target
};

struct SiteUpdate::State {
  std::optional<StopSignals> signals; // first made, last gone: unblocked once all is removed
  int lock = -1;                      // the summary's folder, open and locked
  std::vector<SiteMove> moves;

  ~State() {
    remove_made();
    if (lock >= 0) close(lock);
  }
  // Removes the new folders not in place, and the old ones that were replaced.
  void remove_made() {
    std::error_code e;
    for (const SiteMove &m : moves) {
      std::filesystem::remove_all(m.staged, e);
      if (!m.old.empty()) std::filesystem::remove_all(m.old, e);
    }
  }
  // Ends the run as `sig` ends it, once what it made is removed.
  [[noreturn]] void stop(int sig) {
    remove_made();
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    std::signal(sig, SIG_DFL);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
  }
  void stop_if_signalled() {
    if (!signals) return;
    if (const int sig = signals->pending(); sig != 0) stop(sig);
  }
};

SiteUpdate::SiteUpdate() = default;
SiteUpdate::~SiteUpdate() = default;

namespace {

int render_site_pages(const Coverage &coverage, const SiteSettings &settings, const Staging &staging,
                      const std::function<void()> &meanwhile, SiteUpdate::State &state);

[[noreturn]] void fail_at(const std::filesystem::path &path, int error) {
  throw CommandError(printable(path.string()) + ": " + std::strerror(error));
}

// Whether `name` is a page's name as numbered_file_name makes it: five digits or more,
// '-', letters, digits, '.', '-' and '_', ".html".
bool is_page_name(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits < 5 || digits == name.size() || name[digits] != '-' || !name.ends_with(".html")) return false;
  for (const char c : name.substr(digits + 1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

// Why the command may not replace or remove `path`, or "" when it may: when nothing is
// there, or it is a folder of pages the command made. Such a folder holds nothing but
// pages (named as the command names them) and its mark; one made before the mark
// existed holds pages alone, one or more. An empty folder without the mark is the
// command's only where `empty_is_ours` (one of its own new folders, made under a name
// of its own).
std::string not_the_commands(const std::filesystem::path &path, bool empty_is_ours) {
  std::error_code e;
  const std::filesystem::file_type type = std::filesystem::symlink_status(path, e).type();
  if (type == std::filesystem::file_type::not_found) return "";
  if (e) return "it cannot be read: " + e.message();
  if (type == std::filesystem::file_type::symlink) return "it is a symbolic link";
  if (type != std::filesystem::file_type::directory) return "it is a file";
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return std::string("it cannot be read: ") + std::strerror(errno);
  const struct Closer {
    DIR *dir;
    ~Closer() { closedir(dir); }
  } closer{dir};
  bool marked = false, pages = false;
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::string("it cannot be read: ") + std::strerror(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The type readdir gives, where the file system gives one: no stat for each page of
    // a site of 20,000.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular && name == MARK) {
      marked = true;
    } else if (regular && (is_page_name(name) || name == FILE_ASSETS[0] || name == FILE_ASSETS[1])) {
      pages = true;
    } else {
      return "it holds " + printable(name);
    }
  }
  if (!marked && !pages && !empty_is_ours) return "it is empty, without the mark " + std::string(MARK);
  return "";
}

// Opens the summary's folder and locks it: one run at a time writes a site there. On a
// file system without locks the run goes on without.
int hold_folder(const std::filesystem::path &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_at(folder, errno);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      close(fd);
      throw CommandError("another html-table run is writing a coverage site in " + printable(folder.string()) +
                         ": run this one again once it has ended");
    }
    break;
  }
  return fd;
}

// The new folders of pages that a run left when it was killed (kill -9, a power cut),
// and the old folders it had not removed yet: removed, where they hold nothing but pages.
void remove_stale_folders(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> stale;
  std::error_code e;
  for (std::filesystem::directory_iterator it(folder, e), end; !e && it != end; it.increment(e)) {
    const std::string name = it->path().filename().string();
    const std::string_view rest = std::string_view(name).substr(0, OWN_PREFIX.size()) == OWN_PREFIX
                                      ? std::string_view(name).substr(OWN_PREFIX.size())
                                      : std::string_view();
    if (!rest.starts_with("files.") && !rest.starts_with("folders.")) continue;
    if (not_the_commands(it->path(), true).empty()) stale.push_back(it->path());
  }
  for (const std::filesystem::path &path : stale) std::filesystem::remove_all(path, e);
}

// A new folder beside the summary, under a name of the run's own, with the mark.
std::filesystem::path new_pages_folder(const std::filesystem::path &folder, const std::string &kind) {
  std::string path = (folder / (std::string(OWN_PREFIX) + kind + ".XXXXXX")).string();
  if (mkdtemp(path.data()) == nullptr) fail_at(path, errno);
  // mkdtemp makes it for its owner alone; the pages are for whoever reads the site.
  if (chmod(path.c_str(), 0777 & ~current_umask()) != 0) fail_at(path, errno);
  const std::string_view mark[] = {MARK_TEXT};
  write_new_file((std::filesystem::path(path) / MARK).string(), mark);
  return path;
}

// Puts a new folder in the place of the old one: exchanged in one step, so that the
// place is never empty; on a file system that cannot exchange, the old folder moved
// onto an empty one of the run's own, then the new one in its place.
void move_in(SiteMove &m) {
  struct stat st {};
  if (lstat(m.target.c_str(), &st) != 0) {
    if (errno != ENOENT) fail_at(m.target, errno);
    if (rename(m.staged.c_str(), m.target.c_str()) != 0) fail_at(m.target, errno);
    m.moved = true;
    return;
  }
  if (renameat2(AT_FDCWD, m.staged.c_str(), AT_FDCWD, m.target.c_str(), RENAME_EXCHANGE) == 0) {
    m.exchanged = true;
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) fail_at(m.target, errno);
  std::string old = (m.target.parent_path() / (std::string(OWN_PREFIX) + m.target.filename().string() + ".XXXXXX")).string();
  if (mkdtemp(old.data()) == nullptr) fail_at(m.target, errno);
  if (rename(m.target.c_str(), old.c_str()) != 0) {
    const int error = errno;
    rmdir(old.c_str());
    fail_at(m.target, error);
  }
  m.old = old;
  if (rename(m.staged.c_str(), m.target.c_str()) != 0) {
    const int error = errno;
    (void)rename(old.c_str(), m.target.c_str());
    m.old.clear();
    fail_at(m.target, error);
  }
  m.moved = true;
}

// Undoes move_in, as far as it can.
void move_back(SiteMove &m) {
  if (m.exchanged) {
    if (renameat2(AT_FDCWD, m.staged.c_str(), AT_FDCWD, m.target.c_str(), RENAME_EXCHANGE) == 0) m.exchanged = false;
    return;
  }
  if (!m.moved) return;
  if (rename(m.target.c_str(), m.staged.c_str()) != 0) return;
  m.moved = false;
  if (!m.old.empty() && rename(m.old.c_str(), m.target.c_str()) == 0) m.old.clear();
}

} // namespace

void refuse_site_name(const std::string &summary) {
  const std::filesystem::path path(summary);
  const std::string name = path.filename().string();
  const bool folder = name == "files" || name == "folders";
  if (!folder && !name.starts_with(OWN_PREFIX)) return;
  const std::string what = folder ? "the site's folder of pages " + name + "/ beside it"
                                  : "html-table's temporary files and folders beside it are";
  throw CommandError("--output '" + printable(summary) + "' is named as " + what +
                     ": give the summary another name, such as '" +
                     printable((path.parent_path() / "index.html").string()) + "'");
}

void SiteUpdate::publish(PreparedOutput &summary) {
  if (!state) {
    summary.commit();
    return;
  }
  State &s = *state;
  if (s.signals) {
    if (const int sig = s.signals->pending(); sig != 0) {
      summary.discard();
      s.stop(sig);
    }
  }
  std::size_t moved = 0;
  try {
    for (; moved < s.moves.size(); ++moved) move_in(s.moves[moved]);
    summary.commit();
  } catch (...) {
    while (moved > 0) move_back(s.moves[--moved]);
    throw;
  }
  // The old folders, now under the new ones' names.
  s.remove_made();
}

int write_site_pages(const Coverage &coverage, const SiteSettings &settings, const PageTemplates &templates,
                     const std::function<void()> &meanwhile, SiteUpdate &update) {
  if (coverage.pages.empty() && coverage.folder_pages.empty()) {
    meanwhile();
    return 0;
  }
  // The pages go into folders of the run's own, which then take the places of files/
  // and folders/ in one step each, once the summary too is written (SiteUpdate::publish):
  // a reader never sees pages half old and half new, pages of files that are no longer
  // in the tracefiles go, and a failed run leaves the old site as it was. Those places
  // are taken only from folders that the command made.
  const std::filesystem::path folder = std::filesystem::path(settings.output_file).parent_path();
  update.state = std::make_unique<SiteUpdate::State>();
  SiteUpdate::State &state = *update.state;
  if (!folder.empty()) make_folders(folder.string());
  state.lock = hold_folder(folder.empty() ? std::filesystem::path(".") : folder);
  std::vector<std::string> kinds;
  if (!coverage.pages.empty()) kinds.emplace_back("files");
  if (!coverage.folder_pages.empty()) kinds.emplace_back("folders");
  for (const std::string &kind : kinds) {
    const std::filesystem::path target = folder / kind;
    if (const std::string why = not_the_commands(target, false); !why.empty())
      throw CommandError(printable(target.string()) + " is not a folder of pages that html-table made (" + why +
                         "): the site's " + (kind == "files" ? "file" : "folder") +
                         " pages would replace it whole; move it away, or write the site into another folder");
  }
  remove_stale_folders(folder.empty() ? std::filesystem::path(".") : folder);
  state.signals.emplace();
  Staging staging;
  staging.templates = templates;
  for (const std::string &kind : kinds) {
    state.moves.push_back({new_pages_folder(folder, kind), folder / kind, {}, false, false});
    (kind == "files" ? staging.files : staging.folders) = state.moves.back().staged;
  }
  const std::string assets[] = {coverage_stylesheet_shown(), coverage_script_shown()};
  for (std::size_t a = 0; a < 2; ++a) {
    const std::string_view text[] = {assets[a]};
    write_new_file((staging.files / FILE_ASSETS[a]).string(), text);
  }
  // The folder pages are a folder down from the summary: so are their images.
  vorlan::ArrayPtr folder_options;
  const vxArray *options = templates.folder_options;
  if (options != nullptr && vorlan::class_of(options) == vorlan::ClassId::Struct && vorlan::numel(options) == 1) {
    folder_options = vorlan::copy(options);
    const vxArray *dir = vorlan::field(options, 0, "imageDir");
    const std::string up = dir != nullptr && vorlan::class_of(dir) == vorlan::ClassId::Char
                               ? "../" + vorlan::text(dir)
                               : std::string("..");
    vorlan::set_field(folder_options.get(), 0, "imageDir", vorlan::make_string(up));
    staging.templates.folder_options = folder_options.get();
  }
  const int status = render_site_pages(coverage, settings, staging, meanwhile, state);
  if (status != 0) state.remove_made();
  return status;
}

namespace {

int render_site_pages(const Coverage &coverage, const SiteSettings &settings, const Staging &staging,
                      const std::function<void()> &meanwhile, SiteUpdate::State &state) {
  const unsigned jobs = job_count(settings.jobs, coverage.pages.size() + coverage.folder_pages.size());
  if (jobs <= 1) {
    meanwhile();
    PageMessages messages;
    int status = 0;
    std::atomic<std::size_t> next{0};
    Staging here = staging;
    here.check_stop = [&state] { state.stop_if_signalled(); };
    try {
      status = render_pages(coverage, settings, here, next, messages);
    } catch (...) {
      print_messages(messages.text, settings);
      throw;
    }
    print_messages(messages.text, settings);
    return status;
  }
  std::fflush(nullptr);
#ifdef __GLIBC__
  // The free blocks that reading left are gathered here, once, and their memory handed
  // back: otherwise each worker's allocator gathers them on its first allocations,
  // writing into pages that it then copies from this process (40 MB each at 20,000 files).
  malloc_trim(0);
#endif
  // The number of the next page to render, in memory that the workers share.
  void *shared = mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw CommandError(std::string("cannot start the workers: ") + std::strerror(errno));
  static_assert(std::atomic<std::size_t>::is_always_lock_free, "the workers share the page counter");
  std::atomic<std::size_t> *next = new (shared) std::atomic<std::size_t>(0);
  const struct Unmap {
    void *at;
    ~Unmap() { munmap(at, sizeof(std::atomic<std::size_t>)); }
  } unmap{shared};
  struct Worker {
    pid_t pid;
    int fd;
    std::string text;
  };
  std::vector<Worker> workers;
  const pid_t parent = getpid();
  for (unsigned w = 0; w < jobs; ++w) {
    // Once one worker runs, one that cannot be started leaves the pages to those that
    // run: they take the pages as they come free.
    int fds[2];
    if (pipe(fds) != 0) {
      if (!workers.empty()) break;
      throw CommandError(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    const pid_t pid = fork();
    if (pid < 0) {
      const int error = errno;
      close(fds[0]);
      close(fds[1]);
      if (!workers.empty()) break;
      throw CommandError(std::string("cannot start a worker: ") + std::strerror(error));
    }
    if (pid == 0) {
      // A worker ends with the run, also one killed by SIGKILL, which the run cannot see.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(2);
      state.signals->in_worker();
      if (state.lock >= 0) close(state.lock);
      close(fds[0]);
      for (const Worker &other : workers) close(other.fd);
      PageMessages messages;
      int status = 0;
      try {
        status = on_own_arena([&] { return render_pages(coverage, settings, staging, *next, messages); });
      } catch (const CommandError &e) {
        messages.add(w, std::string("html-table: ") + e.what());
        status = 2;
      } catch (const std::bad_alloc &) {
        messages.add(w, "html-table: not enough memory to render the file pages");
        status = 2;
      } catch (const std::exception &e) {
        messages.add(w, std::string("html-table: ") + e.what());
        status = 2;
      }
      // A worker whose messages cannot go has nowhere else to say so.
      (void)write_all(fds[1], messages.text);
      close(fds[1]);
      _exit(status);
    }
    close(fds[1]);
    workers.push_back({pid, fds[0], {}});
  }
  // While they work, and before anything can go wrong here: this process's own work. What
  // it throws is thrown once every worker has ended.
  std::exception_ptr failed;
  try {
    meanwhile();
  } catch (...) {
    failed = std::current_exception();
  }
  // Every worker's messages, read as they come so that none waits on a full pipe.
  // A signal to stop ends the workers, and then the run (SiteUpdate::State::stop).
  std::vector<pollfd> polls;
  for (const Worker &w : workers) polls.push_back({w.fd, POLLIN, 0});
  polls.push_back({state.signals->fd(), POLLIN, 0});
  std::size_t open = workers.size();
  while (open > 0) {
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polls.back().revents != 0) {
      if (const int sig = state.signals->pending(); sig != 0) {
        for (const Worker &w : workers) kill(w.pid, SIGKILL);
        for (const Worker &w : workers)
          while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        state.stop(sig);
      }
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(polls[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        workers[i].text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(polls[i].fd);
        polls[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  std::string all;
  for (Worker &w : workers) {
    int ws = 0;
    while (waitpid(w.pid, &ws, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(ws) ? WEXITSTATUS(ws) : 2;
    if (!WIFEXITED(ws)) {
      PageMessages stopped;
      std::string what = "html-table: a worker rendering the file pages stopped";
      if (WIFSIGNALED(ws)) {
        const int sig = WTERMSIG(ws);
        const char *name = strsignal(sig);
        what = "html-table: a worker rendering the file pages was killed by signal " + std::to_string(sig);
        if (name != nullptr) what += std::string(" (") + name + ")";
      }
      stopped.add(0, what);
      w.text += stopped.text;
    }
    status = std::max(status, code);
    all += w.text;
  }
  print_messages(all, settings);
  if (failed) std::rethrow_exception(failed);
  return status;
}

} // namespace

} // namespace ht_cli
