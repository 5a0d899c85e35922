// The end-to-end baseline: what `html-table render TEMPLATE --data rows_N.json` does for
// the benchmark workloads, written by hand. Reads the JSON file with RapidJSON and writes
// the command's HTML bytes with snprintf to standard output.
//
//   ht_e2e_baseline [--workload table|red] [--reader sax|dom] FILE.json
//
// --workload: which template's HTML to write (bench::Workload, workload.h): "table" for
// template.vl (default), "red" for template_red.vl.
// --reader: "sax" (default) renders each row as RapidJSON's reader hands over its
// object, with no tree at all; "dom" parses the whole file into a rapidjson::Document
// first and renders from it. Both parse in place (the strings stay in the file's
// buffer). SAX is the faster of the two, and takes a quarter of the memory.
//
// What it does as the command does: reads the whole file into memory (one allocation of
// the file's size), checks the UTF-8 of every string, reads the numbers as doubles and
// the report functions' arguments as their whole parts, HTML-escapes the names, and
// fails (exit status 2, with nothing more written) on a file that is not valid JSON or
// not the workload's shape. What it leaves out: the command's host arrays, the plug-in and its template,
// holding the whole table before writing it. The SAX reader writes while it reads, so a
// file broken half way leaves half a table on standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/workload.h"

namespace {

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "ht_e2e_baseline: %s\n", message.c_str());
  std::exit(2);
}

// The whole file, NUL-terminated (for RapidJSON's in-place parsing), read with one
// allocation of its size.
std::vector<char> read_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(std::string(path) + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) fail(std::string(path) + ": " + std::strerror(errno));
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(st.st_size)) {
    const ssize_t n = read(fd, bytes.data() + got, static_cast<std::size_t>(st.st_size) - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::string(path) + ": " + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got + 1);
  bytes[got] = '\0';
  return bytes;
}

// Standard output through a buffer of 1 MiB: snprintf writes into the buffer, which goes
// out with write(2) whenever less than a row's worth of room is left.
class Out {
public:
  static constexpr std::size_t kSize = 1 << 20;
  static constexpr std::size_t kRoom = 1024; // more than a row needs beside its name and indent

  Out() : buf_(new char[kSize]) {}
  ~Out() { delete[] buf_; }
  Out(const Out &) = delete;
  Out &operator=(const Out &) = delete;

  void text(std::string_view s) {
    if (s.size() > kSize - len_) flush();
    if (s.size() > kSize) {
      write_all(s.data(), s.size());
      return;
    }
    std::memcpy(buf_ + len_, s.data(), s.size());
    len_ += s.size();
  }

  template <typename... Args> void format(const char *fmt, Args... args) {
    const int n = std::snprintf(buf_ + len_, kSize - len_, fmt, args...);
    if (n < 0 || static_cast<std::size_t>(n) >= kSize - len_) fail("a row longer than the buffer");
    len_ += static_cast<std::size_t>(n);
  }

  // Room for one more row, with `extra` bytes of name and indent.
  void room(std::size_t extra) {
    if (kSize - len_ < kRoom + extra) flush();
    if (kSize - len_ < kRoom + extra) fail("a row longer than the buffer");
  }

  void flush() {
    write_all(buf_, len_);
    len_ = 0;
  }

private:
  static void write_all(const char *p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = write(STDOUT_FILENO, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(std::string("standard output: ") + std::strerror(errno));
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  char *buf_;
  std::size_t len_ = 0;
};

// One element of "rows", as the JSON file gives it.
struct Fields {
  std::string_view name;
  double depth = 0, total = 0, hit = 0;
};

// The whole part of a number, as the report functions and postfix expressions read it.
long long whole(double x) { return static_cast<long long>(x); }

// The name as the command hands it to the plug-in: HTML-escaped (a copy only when there
// is something to escape).
std::string_view escaped_name(std::string_view name, std::string &scratch) {
  if (name.find_first_of("&<>\"'=") == std::string_view::npos) return name;
  scratch.clear();
  for (char c : name) {
    switch (c) {
    case '&': scratch += "&amp;"; break;
    case '<': scratch += "&lt;"; break;
    case '>': scratch += "&gt;"; break;
    case '"': scratch += "&quot;"; break;
    case '\'': scratch += "&#39;"; break;
    case '=': scratch += "&#61;"; break;
    default: scratch += c;
    }
  }
  return scratch;
}

void write_indent(Out &out, long long depth) {
  for (long long d = 0; d < depth; ++d) out.text(" . . . ");
}

// in_bargraph's cell contents (the two switches as loaded) and the end of the row.
void write_bar(Out &out, long long hit, long long total) {
  const long long blue =
      total == 0 ? 0 : static_cast<long long>(static_cast<double>(hit) / static_cast<double>(total) * 50.0);
  if (blue <= 0)
    out.format("&nbsp;<img src=\"red.gif\" width=%lld height=6 border=0>&nbsp; </td> </tr>\n", 50 - blue);
  else if (blue < 50)
    out.format("&nbsp;<img src=\"blue.gif\" width=%lld height=\"6\" border=0>"
               "<img src=\"red.gif\" width=%lld height=6 border=0>&nbsp; </td> </tr>\n",
               blue, 50 - blue);
  else
    out.format("&nbsp;<img src=\"blue.gif\" width=%lld height=\"6\" border=0>&nbsp; </td> </tr>\n", blue);
}

double percent(long long hit, long long total) {
  return static_cast<double>(hit) * 100.0 / static_cast<double>(total);
}

// The table's rows, one call per element of "rows" (counted from 1).
class Renderer {
public:
  Renderer(Out &out, bench::Workload workload) : out_(out), workload_(workload) {}

  void head() {
    out_.text("<table >\n");
    if (workload_ == bench::Workload::Red)
      out_.text(" <tr>  <td > Item </td> <td > Coverage </td> <td > Hit/Total </td> <td > Bar </td> </tr>\n");
  }

  void row(std::size_t item, const Fields &f) {
    const long long depth = whole(f.depth), total = whole(f.total), hit = whole(f.hit);
    const std::string_view name = escaped_name(f.name, scratch_);
    // The row's text up to the bar graph is less than the room plus the name and the
    // indent.
    out_.room(name.size() + 7 * static_cast<std::size_t>(depth > 0 ? depth : 0));
    const int len = static_cast<int>(name.size());
    if (workload_ == bench::Workload::Table) {
      // in_tabstr, in_covratios, in_covpercent, in_bargraph.
      out_.text(" <tr>  <td > ");
      write_indent(out_, depth);
      if (total == 0)
        out_.format("%.*s </td> <td > %lld/%lld </td> <td > &nbsp; 0%% </td> <td > ", len, name.data(), hit,
                    total);
      else
        out_.format("%.*s </td> <td > %lld/%lld </td> <td > %.0f%% </td> <td > ", len, name.data(), hit,
                    total, percent(hit, total));
    } else {
      // A red row below half covered; in_tocentry, in_covperratios, in_covratios,
      // in_bargraph.
      out_.format(hit * 2 < total ? " <tr bgcolor=#FFD0D0>  <td > %zu. " : " <tr>  <td > %zu. ", item);
      write_indent(out_, depth);
      if (total == 0)
        out_.format("%.*s </td> <td > 0%% (0/0) </td> <td > %lld/%lld </td> <td > ", len, name.data(), hit,
                    total);
      else
        out_.format("%.*s </td> <td > %.0f%% (%lld/%lld) </td> <td > %lld/%lld </td> <td > ", len, name.data(),
                    percent(hit, total), hit, total, hit, total);
    }
    write_bar(out_, hit, total);
  }

  void tail() {
    out_.text(" </tr> \n</table>\n");
    out_.flush();
  }

private:
  Out &out_;
  bench::Workload workload_;
  std::string scratch_;
};

// The fields of a row that the templates read.
constexpr const char *kTypes = "a row's \"name\" must be a string, \"depth\", \"total\" and \"hit\" numbers";
enum class Field : std::uint8_t { Other, Name, Depth, Total, Hit };
Field key_of(std::string_view k) {
  if (k == "name") return Field::Name;
  if (k == "depth") return Field::Depth;
  if (k == "total") return Field::Total;
  if (k == "hit") return Field::Hit;
  return Field::Other;
}
constexpr unsigned kAllKeys = (1u << static_cast<unsigned>(Field::Name)) |
                              (1u << static_cast<unsigned>(Field::Depth)) |
                              (1u << static_cast<unsigned>(Field::Total)) | (1u << static_cast<unsigned>(Field::Hit));

// SAX: {"rows": [{...}, ...]} read event by event; a row is written at its closing '}'.
// The values of other keys, of the top object and of the rows, are skipped, whatever
// they hold.
class RowsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RowsHandler> {
public:
  explicit RowsHandler(Renderer &renderer) : renderer_(renderer) {}

  bool Null() { return scalar(); }
  bool Bool(bool) { return scalar(); }
  bool Int(int i) { return number(i); }
  bool Uint(unsigned u) { return number(u); }
  bool Int64(std::int64_t i) { return number(static_cast<double>(i)); }
  bool Uint64(std::uint64_t u) { return number(static_cast<double>(u)); }
  bool Double(double d) { return number(d); }
  bool String(const char *s, rapidjson::SizeType length, bool) {
    if (skip_ == 0 && level_ == kInRow && key_ == Field::Name) {
      // Parsed in place: the text stays in the file's buffer.
      fields_.name = std::string_view(s, length);
      seen_ |= bit(Field::Name);
      return true;
    }
    return scalar();
  }
  bool Key(const char *s, rapidjson::SizeType length, bool) {
    if (skip_ != 0) return true;
    const std::string_view k(s, length);
    if (level_ == kInTop) {
      rows_next_ = k == "rows";
      if (rows_next_ && rows_done_) return bad("the key \"rows\" twice");
    } else if (level_ == kInRow) {
      key_ = key_of(k);
    }
    return true;
  }
  bool StartObject() {
    if (skip_ != 0) return ++skip_, true;
    switch (level_) {
    case kOutside: renderer_.head(); level_ = kInTop; return true;
    case kInTop: return rows_next_ ? bad("\"rows\" must be an array of objects") : (skip_ = 1, true);
    case kInRows:
      seen_ = 0;
      key_ = Field::Other;
      level_ = kInRow;
      return true;
    default: return skip_value();
    }
  }
  bool EndObject(rapidjson::SizeType) {
    if (skip_ != 0) return --skip_, true;
    if (level_ == kInRow) {
      if (seen_ != kAllKeys) return bad("row " + std::to_string(item_ + 1) + " lacks one of name, depth, total, hit");
      renderer_.row(++item_, fields_);
      level_ = kInRows;
    } else {
      if (!rows_done_) return bad("no \"rows\"");
      renderer_.tail();
      level_ = kOutside;
    }
    return true;
  }
  bool StartArray() {
    if (skip_ != 0) return ++skip_, true;
    switch (level_) {
    case kOutside: return bad("the document must be an object");
    case kInTop:
      if (!rows_next_) return skip_ = 1, true;
      rows_done_ = true;
      rows_next_ = false;
      level_ = kInRows;
      return true;
    case kInRows: return bad("\"rows\" must be an array of objects");
    default: return skip_value();
    }
  }
  bool EndArray(rapidjson::SizeType) {
    if (skip_ != 0) return --skip_, true;
    level_ = kInTop; // the end of "rows"
    return true;
  }

  const std::string &error() const { return error_; }

private:
  // Where the reader is.
  enum Level : std::uint8_t { kOutside, kInTop, kInRows, kInRow };

  static unsigned bit(Field f) { return 1u << static_cast<unsigned>(f); }

  bool bad(std::string message) {
    error_ = std::move(message);
    return false;
  }
  // An object or array as the value of a key in a row: skipped, unless the templates
  // read that key.
  bool skip_value() {
    if (key_ != Field::Other) return bad(kTypes);
    skip_ = 1;
    return true;
  }
  bool scalar() {
    if (skip_ != 0) return true;
    switch (level_) {
    case kOutside: return bad("the document must be an object");
    case kInTop: return rows_next_ ? bad("\"rows\" must be an array of objects") : true;
    case kInRows: return bad("\"rows\" must be an array of objects");
    default:
      return key_ == Field::Other ? true
                                  : bad(kTypes);
    }
  }
  bool number(double x) {
    if (skip_ != 0 || level_ != kInRow || key_ == Field::Other || key_ == Field::Name) return scalar();
    (key_ == Field::Depth ? fields_.depth : key_ == Field::Total ? fields_.total : fields_.hit) = x;
    seen_ |= bit(key_);
    return true;
  }

  Renderer &renderer_;
  Level level_ = kOutside;
  int skip_ = 0; // > 0: inside a value being skipped, this many levels deep
  bool rows_next_ = false; // the top object's current key is "rows"
  bool rows_done_ = false;
  Field key_ = Field::Other; // the row's current key
  unsigned seen_ = 0;
  Fields fields_;
  std::size_t item_ = 0;
  std::string error_;
};

constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag;

void render_sax(std::vector<char> &json, Renderer &renderer) {
  RowsHandler handler(renderer);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream in(json.data());
  const rapidjson::ParseResult r = reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(in, handler);
  if (r.IsError())
    fail(!handler.error().empty()
             ? handler.error()
             : std::string("not valid JSON at byte ") + std::to_string(r.Offset()) + ": " +
                   rapidjson::GetParseError_En(r.Code()));
}

// DOM: the whole document first, parsed in place, then the rows from it.
void render_dom(std::vector<char> &json, Renderer &renderer) {
  rapidjson::Document doc;
  doc.ParseInsitu<kParseFlags>(json.data());
  if (doc.HasParseError())
    fail(std::string("not valid JSON at byte ") + std::to_string(doc.GetErrorOffset()) + ": " +
         rapidjson::GetParseError_En(doc.GetParseError()));
  if (!doc.IsObject()) fail("the document must be an object");
  // By position, not by comparing member iterators, whose comparison C++20 finds
  // ambiguous.
  const rapidjson::Value *rows = nullptr;
  for (rapidjson::SizeType k = 0; k < doc.MemberCount(); ++k) {
    const auto &member = doc.MemberBegin()[k];
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()) != "rows") continue;
    if (rows != nullptr) fail("the key \"rows\" twice");
    rows = &member.value;
  }
  if (rows == nullptr) fail("no \"rows\"");
  if (!rows->IsArray()) fail("\"rows\" must be an array of objects");
  for (const auto &row : rows->GetArray())
    if (!row.IsObject()) fail("\"rows\" must be an array of objects");
  renderer.head();
  std::size_t item = 0;
  for (const auto &row : rows->GetArray()) {
    ++item;
    Fields f;
    unsigned seen = 0;
    for (const auto &m : row.GetObject()) {
      const Field k = key_of(std::string_view(m.name.GetString(), m.name.GetStringLength()));
      if (k == Field::Other) continue;
      if (k == Field::Name) {
        if (!m.value.IsString()) fail(kTypes);
        f.name = std::string_view(m.value.GetString(), m.value.GetStringLength());
      } else {
        if (!m.value.IsNumber()) fail(kTypes);
        const double x = m.value.GetDouble();
        (k == Field::Depth ? f.depth : k == Field::Total ? f.total : f.hit) = x;
      }
      seen |= 1u << static_cast<unsigned>(k);
    }
    if (seen != kAllKeys) fail("row " + std::to_string(item) + " lacks one of name, depth, total, hit");
    renderer.row(item, f);
  }
  renderer.tail();
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: ht_e2e_baseline [--workload table|red] [--reader sax|dom] FILE.json\n");
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  bench::Workload workload = bench::Workload::Table;
  bool dom = false;
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--workload" && i + 1 < argc) {
      const std::string_view w = argv[++i];
      if (w == "table") workload = bench::Workload::Table;
      else if (w == "red") workload = bench::Workload::Red;
      else usage();
    } else if (arg == "--reader" && i + 1 < argc) {
      const std::string_view r = argv[++i];
      if (r != "sax" && r != "dom") usage();
      dom = r == "dom";
    } else if (path == nullptr && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      usage();
    }
  }
  if (path == nullptr) usage();

  std::vector<char> json = read_file(path);
  Out out;
  Renderer renderer(out, workload);
  if (dom)
    render_dom(json, renderer);
  else
    render_sax(json, renderer);
  return 0;
}
