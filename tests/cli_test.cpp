// The html-table command, run as a child process in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/command_run.h"
#include "support/doc_sessions.h"
#include "support/site_links.h"

namespace {

namespace fs = std::filesystem;

// The end of each whole table, from the blank after the last cell on. It closes a row even when
// the template ended with a row break, so such a table shows two row ends in succession: "
// </tr>\n" from the break, then this text. A table cut short by an error lacks it.
constexpr const char *CLOSING = " </tr> \n</table>\n";

using ht_test::Outcome;
using ht_test::slurp;

using ht_test::spit;
using ht_test::without_places;

// The mask keeps the permission bits with set-user, set-group and sticky, and drops the file type,
// so that the result compares directly with an octal mode such as 0600. A symbolic link is
// followed to its file.
unsigned mode_of(const fs::path &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Tells a replaced file from one rewritten in place: writing into a file keeps its inode number,
// while a new file that takes the name by a rename brings its own. The two exist side by side
// until the rename, so their numbers must differ.
ino_t inode_of(const fs::path &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// What an HTML parser makes of a page: each attribute that has a value, as
// "element attribute=value" in document order, and the text of each cell with its
// blanks trimmed, character references decoded as a browser decodes them.
struct ParsedPage {
  std::vector<std::string> valued_attributes;
  std::vector<std::string> cells;
};

// Strips blanks alone, not tabs or line breaks, and leaves the inside as it is. For " 18 " the
// first kept character is at 1 and the last at 2, so two characters are taken; a text of nothing
// but blanks gives "".
std::string trimmed(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Walks the siblings in a loop and goes down to the children by recursion. An element's own
// attributes are added before those of its descendants, which yields the document order that the
// expected strings are written in.
void collect(const xmlNode *node, ParsedPage &page) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string element = reinterpret_cast<const char *>(node->name);
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
      // The parser keeps an attribute that is a bare word without children. Skipping it is what
      // lets a test tell a harmless word from data, such as onclick, from one that carries a
      // value.
      if (a->children == nullptr) continue; // no value
      // Puts the value together from its text and entity nodes, with the entities replaced. The
      // string is a new allocation that the caller owns, so it is copied into the page and then
      // released with xmlFree.
      xmlChar *value = xmlNodeListGetString(node->doc, a->children, 1);
      page.valued_attributes.push_back(element + " " + reinterpret_cast<const char *>(a->name) + "=" +
                                       (value != nullptr ? reinterpret_cast<const char *>(value) : ""));
      xmlFree(value);
    }
    if (element == "td") {
      // Joins the text of all descendants, so the text of a link inside a cell counts as the
      // cell's: <a href=x>u</a> gives "u". This string too belongs to the caller.
      xmlChar *text = xmlNodeGetContent(node);
      page.cells.push_back(trimmed(text != nullptr ? reinterpret_cast<const char *>(text) : ""));
      xmlFree(text);
    }
    collect(node->children, page);
  }
}

// Reads the page as a browser roughly would, mending bad markup without a message and without
// using the network. The function returns a value, so it cannot use a fatal ASSERT: a failed parse
// records a failure and hands back an empty page.
ParsedPage parse_html(const std::string &html) {
  ParsedPage page;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (doc == nullptr) {
    ADD_FAILURE() << "the HTML parser read nothing of:\n" << html;
    return page;
  }
  // The nodes belong to the document. Everything needed must be copied into the page as
  // std::string before xmlFreeDoc releases them.
  collect(xmlDocGetRootElement(doc), page);
  xmlFreeDoc(doc);
  return page;
}

// Adds the html-table command to the temporary folder of the base fixture. A test writes its
// inputs there, runs the command with names relative to that folder, and then looks at the exit
// status, the two output streams and the files left behind.
class CliTest : public ht_test::CommandTest {
protected:
  // Runs html-table with the arguments in the temporary folder, `input` on standard
  // input, the environment less HTML_TABLE_PLUGIN plus `env`.
  Outcome run(const std::vector<std::string> &args, const std::string &input = "",
              const std::vector<std::string> &env = {}) const {
    return run_in_folder(HT_CLI_PATH, args, input, env);
  }

  // Names in the temporary folder, for spotting files left behind.
  std::vector<std::string> listing(const std::string &sub = "") const {
    // Lists one level only, folders included. The order of a directory_iterator is unspecified, so
    // the names are sorted to make them comparable with a fixed list.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_ / sub)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The error report's element path: the text after FORMAT.
std::string reported_path(const std::string &console) {
  // The 10 added below is the length of "    FORMAT", four blanks and six letters. "(none)" means
  // that there was no report line at all, which differs from an empty path, where nothing follows
  // FORMAT on its line.
  const std::size_t at = console.find("    FORMAT");
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + 10;
  return console.substr(start, console.find('\n', start) - start);
}

// What a GIF file shows, decoded far enough to tell a 1x1 image: its one pixel's colour
// and whether that colour is transparent.
struct GifPixel {
  // Stays false until every check of the decoder has passed. Until then the colour and the
  // transparency mean nothing, and the reason for the refusal is in the text below.
  bool valid = false;
  std::string why;
  std::array<int, 3> rgb{};
  bool transparent = false;
};

// Walks the file block by block: header and global colour table, then extensions and the image,
// then the trailer. Only the narrow form needed for a single pixel is accepted; anything else ends
// with a reason. The position must always rest on the first byte of a block when the loop comes
// round.
GifPixel decode_one_pixel_gif(const std::string &file) {
  GifPixel result;
  // Gives -1 past the end, a value that no byte has. The comparisons below then fail and the
  // sub-block loops, which run while the length is above 0, stop, so a truncated file needs no
  // bounds checks of its own.
  const auto byte = [&](std::size_t i) -> int {
    return i < file.size() ? static_cast<unsigned char>(file[i]) : -1;
  };
  // GIF stores 16-bit numbers with the low byte first: the bytes 1, 0 make 1. If a byte is
  // missing, the -1 makes the whole result negative, which equals no size.
  const auto word = [&](std::size_t i) { return byte(i) | (byte(i + 1) << 8); };
  // Sets the reason in the shared result and returns a copy of it. The copy is invalid because the
  // valid flag is set only at the very end of the decoder.
  const auto fail = [&](const std::string &why) {
    result.why = why;
    return result;
  };
  if (file.substr(0, 6) != "GIF89a") return fail("no GIF89a header");
  if (word(6) != 1 || word(8) != 1) return fail("not 1x1");
  if ((byte(10) & 0x80) == 0) return fail("no global colour table");
  // The low three bits n of the flags stand for 2 << n colours, so 0 means 2 colours and 7 means
  // 256. The table begins at byte 13, after 6 bytes of header and 7 of screen description, with 3
  // bytes a colour: for 2 colours the first block is at 13 + 6 = 19.
  const std::size_t colours = std::size_t{2} << (byte(10) & 7);
  std::size_t pos = 13 + 3 * colours;
  int transparent_index = -1;
  int pixel = -1;
  while (pos < file.size() && byte(pos) != 0x3b) {
    if (byte(pos) == 0x21) { // extension: label, then sub-blocks
      const int label = byte(pos + 1);
      // The graphic control extension holds a 4-byte sub-block: flags, a 2-byte delay and the
      // transparent index. With the introducer at pos, the flags are at pos + 3 and the index at
      // pos + 6; the index counts only if the lowest flag bit is set.
      if (label == 0xf9) {
        if (byte(pos + 2) != 4) return fail("bad graphic control extension");
        if (byte(pos + 3) & 1) transparent_index = byte(pos + 6);
      }
      // Steps over the introducer and the label to the first length byte. Each sub-block is its
      // length byte and that many bytes, and a length of 0 ends the series. For the 4-byte control
      // block the walk goes from pos + 2 to pos + 7, where the 0 stands.
      pos += 2;
      while (byte(pos) > 0) pos += 1 + static_cast<std::size_t>(byte(pos));
      // The loop above also stops at the end of the file, where the byte reads as -1. Only a true
      // 0 is a proper end.
      if (byte(pos) != 0) return fail("unterminated extension");
      ++pos;
    } else if (byte(pos) == 0x2c) { // image: descriptor, LZW code size, sub-blocks
      // After the separator come left and top, two bytes each, then width at 5, height at 7 and
      // flags at 9. An image with a colour table of its own is refused, since the pixel's index is
      // looked up in the global table below.
      if (word(pos + 5) != 1 || word(pos + 7) != 1 || (byte(pos + 9) & 0x80) != 0)
        return fail("unexpected image descriptor");
      // The data sub-blocks start behind this byte, at offset 11. Their contents are joined
      // without the length bytes, because LZW codes run on across the borders of sub-blocks.
      const int min_size = byte(pos + 10);
      pos += 11;
      std::string data;
      while (byte(pos) > 0) {
        data += file.substr(pos + 1, static_cast<std::size_t>(byte(pos)));
        pos += 1 + static_cast<std::size_t>(byte(pos));
      }
      if (byte(pos) != 0) return fail("unterminated image data");
      ++pos;
      // One pixel: the clear code, the pixel's index, the end code.
      const int width = min_size + 1, clear = 1 << min_size;
      // LZW codes are packed from the lowest bit up, so the first bytes are joined with the first
      // one lowest. With a code size of 2 the codes are 3 bits wide, 4 clears and 5 ends. The
      // bytes 0x44 0x01 make 0x144, which splits into 4, 0, 5: clear, pixel 0, end.
      std::uint32_t bits = 0;
      for (std::size_t i = 0; i < data.size() && i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
      const auto code = [&](int k) { return static_cast<int>((bits >> (k * width)) & ((1u << width) - 1)); };
      // The middle code must be below the clear code, since only those codes stand for a colour
      // index directly. The end code is the one after the clear code.
      if (code(0) != clear || code(1) >= clear || code(2) != clear + 1) return fail("unexpected LZW codes");
      pixel = code(1);
    } else {
      return fail("unknown block");
    }
  }
  // The loop leaves at the trailer byte or at the end of the file. Only in the first case, with
  // nothing after the trailer, is pos the index of the last byte.
  if (pos + 1 != file.size()) return fail("no trailer at the end");
  // The pixel is still -1 when the file had no image block. The upper bound keeps the lookup below
  // inside the global colour table.
  if (pixel < 0 || static_cast<std::size_t>(pixel) >= colours) return fail("no pixel");
  for (int c = 0; c < 3; ++c) result.rgb[c] = byte(13 + 3 * static_cast<std::size_t>(pixel) + c);
  // Without a transparent index this side is -1, which cannot equal the pixel here, as a negative
  // pixel was refused above.
  result.transparent = transparent_index == pixel;
  result.valid = true;
  return result;
}

// The images in the folder: those named, or all three, each a valid GIF of its colour;
// the others absent.
void expect_bar_images(const fs::path &folder,
                       const std::vector<std::string> &names = {"blue.gif", "red.gif", "trans.gif"}) {
  struct Expected {
    const char *name;
    std::array<int, 3> rgb;
    bool transparent;
  };
  for (const Expected &e : {Expected{"blue.gif", {0, 0, 255}, false}, Expected{"red.gif", {255, 0, 0}, false},
                            Expected{"trans.gif", {}, true}}) {
    SCOPED_TRACE(e.name);
    // An image that is not named must be absent: the page should bring along just what it uses.
    // This check makes an extra file a failure, not only a missing one.
    if (std::find(names.begin(), names.end(), e.name) == names.end()) {
      EXPECT_FALSE(fs::exists(folder / e.name));
      continue;
    }
    // ASSERT leaves this helper only, not the test that called it, so the images after a bad one
    // go unchecked while the calling test runs on.
    ASSERT_TRUE(fs::is_regular_file(folder / e.name));
    const GifPixel pixel = decode_one_pixel_gif(slurp(folder / e.name));
    ASSERT_TRUE(pixel.valid) << pixel.why;
    EXPECT_EQ(pixel.transparent, e.transparent);
    // The colour under a transparent pixel is never seen, so it is not part of what is expected;
    // the {} in the entry for trans.gif is only a filler.
    if (!e.transparent) {
      EXPECT_EQ(pixel.rgb, e.rgb);
    }
  }
}

// Has a literal text, a number, a row break and a field, so one template shows each of them in the
// output. The C++ text '\\n' puts a backslash and an n into the file; the break is the template's
// own escape, not a line break in the file.
const std::string TABLE_TEMPLATE = "{'$Total', 7, '\\n', '#name'}";
const std::string TABLE_HTML = "<table >\n <tr>  <td > Total </td> <td > 7 </td> </tr>\n"
                               " <tr>  <td > Alpha </td>" + std::string(CLOSING);

TEST_F(CliTest, render_writes_the_table_to_standard_output_and_exits_0) {
  write("t.vl", TABLE_TEMPLATE);
  write("d.vl", "struct('name', 'Alpha')");
  const Outcome r = run({"render", "t.vl", "--data", "d.vl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, TABLE_HTML);
  EXPECT_EQ(r.err, "");
}

// The statistics go to standard error so that redirected output stays a plain table. regex_match
// must match the whole of it, so any further message there fails the test. The byte count is taken
// from the expected table itself; the times and the memory can only be checked for their form.
TEST_F(CliTest, stats_print_the_steps_times_bytes_rows_and_peak_memory_on_stderr) {
  write("t.vl", TABLE_TEMPLATE);
  write("d.vl", "struct('name', 'Alpha')");
  const Outcome r = run({"render", "t.vl", "--data", "d.vl", "--stats"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, TABLE_HTML) << "the table itself is unchanged";
  const std::string bytes = std::to_string(TABLE_HTML.size());
  EXPECT_TRUE(std::regex_match(r.err, std::regex("html-table: read [0-9]+\\.[0-9] ms, call [0-9]+\\.[0-9] ms, write [0-9]+\\.[0-9] ms, " + bytes +
                                                 " bytes, 2 rows, peak memory [0-9]+\\.[0-9] MiB\n")))
      << r.err;
}

TEST_F(CliTest, stats_count_one_row_as_one_row) {
  write("t.vl", "{'$a'}");
  const Outcome r = run({"render", "t.vl", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" bytes, 1 row, peak memory "), std::string::npos) << r.err;
}

TEST_F(CliTest, data_texts_are_html_escaped_unless_raw_data_is_given) {
  // Texts at every depth of the data, in both notations; the template's own text and the
  // options stay as the author wrote them.
  write("t.vl", "{'$<b>', '#msg', {'ForEach', '#tests', '#name'}, '#list', '#rows'}");
  write("o.vl", "struct('table', 'class=\"a&b\"')");
  // A doubled quote inside a text stands for one, so the second name is it's "x". The character
  // matrix has the rows "<1" and ">2"; read column by column it is 60, 62, 49, 50, that is "<>12",
  // which the JSON data below gives as a plain text.
  const std::string notation = "struct('msg', 'expected std::vector<int>, got <empty>', "
                               "'tests', struct('name', {'a&b', 'it''s \"x\"'}), "
                               "'list', {{'<i>', 'j'}}, 'rows', char([60 49; 62 50]))";
  // A list of objects takes the place of the structure array: each object is one element that
  // ForEach visits. Both forms must lead to the same cells, which is why the loop checks them with
  // one set of expectations.
  const std::string json = R"({"msg": "expected std::vector<int>, got <empty>",
    "tests": [{"name": "a&b"}, {"name": "it's \"x\""}], "list": ["<i>", "j"], "rows": "<>12"})";
  write("d.vl", notation);
  write("d.json", json);
  for (const char *data : {"d.vl", "d.json"}) {
    SCOPED_TRACE(data);
    const Outcome r = run({"render", "t.vl", "--data", data, "--options", "o.vl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<table class=\"a&b\">"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<td > <b> </td>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("expected std::vector&lt;int&gt;, got &lt;empty&gt;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<td > a&amp;b </td> <td > it&#39;s &quot;x&quot; </td>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("&lt;i&gt;"), std::string::npos) << r.out;
    // The template itself has only a <b>, so an <i> in the output could only come from the data.
    EXPECT_EQ(r.out.find("<i>"), std::string::npos) << r.out;
    // A text of two rows, written column by column.
    EXPECT_NE(r.out.find("<td > &lt;&gt;12 </td>"), std::string::npos) << r.out;
    const Outcome raw = run({"render", "t.vl", "--data", data, "--options", "o.vl", "--raw-data"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out.find("expected std::vector<int>, got <empty>"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("<td > a&b </td>"), std::string::npos) << raw.out;
  }
}

TEST_F(CliTest, json_texts_that_spell_markup_only_through_escapes_are_escaped_too) {
  // No & < > ' in the file itself: the characters come from \u escapes and \".
  write("t.vl", "{'#a', '#b', '#c'}");
  write("d.json", R"({"a": "\u003cb\u003e", "b": "say \"hi\"", "c": "\u0026 \u0027"})");
  const Outcome r = run({"render", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > &lt;b&gt; </td> <td > say &quot;hi&quot; </td> <td > &amp; &#39; </td>" +
                       std::string(CLOSING));
  // A file shorter than the bytes looked at together.
  write("t.vl", "{'#a'}");
  write("d.json", R"({"a":"\u003c"})");
  EXPECT_EQ(run({"render", "t.vl", "--data", "d.json"}).out, "<table >\n <tr>  <td > &lt; </td>" + std::string(CLOSING));
}

TEST_F(CliTest, no_data_text_gives_an_element_an_attribute_with_a_value) {
  // Data texts in a CellFormat alignment (written unquoted), in tags that the template
  // writes with sprintf (an unquoted value, an attribute's place, a quoted value) and in
  // cells; beside them the author's own alignments, which add attributes.
  write("t.vl", "{{'CellFormat', '#text', 1, '#align'}, {'CellFormat', '$y', 1, '$left valign=top'}, "
                "{'&sprintf', '$<a href=%s>u</a>', '#url'}, {'&sprintf', '$<span %s>s</span>', '#attr'}, "
                "{'&sprintf', '$<a title=\"%s\">q</a>', '#quoted'}, '#text', "
                "{'&strcmp', '#attr', '$onclick=alert(1)'}, {'&numel', '#text'}, {'&sprintf', '$%-5s|', '#short'}}");
  // This alignment comes from the options, so it is the author's and may add attributes. It
  // applies to the cells without a CellFormat and gives each of them both align and nowrap.
  write("o.vl", "struct('cols', struct('align', {'center nowrap'}))");
  write("d.json", R"json({"align": "left onmouseover=alert(1) x", "url": "x onclick=alert(1)",
    "attr": "onclick=alert(1)", "quoted": "\" onfocus=\"alert(1)", "text": "a=b <i>c</i> & 'd'", "short": "x=1"})json");
  const Outcome r = run({"render", "t.vl", "--data", "d.json", "--options", "o.vl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ParsedPage page = parse_html(r.out);
  // The parser gives the author's nowrap, a boolean attribute of HTML 4, its name as
  // its value; the data's words onmouseover, x and onclick have none.
  const std::string column = "td align=center|td nowrap=nowrap|";
  // Cell by cell: the data's alignment keeps only "left" as a value; the author's keeps both of
  // its attributes. The seven cells after them begin with the column's pair. The link adds href=x,
  // cut at the blank, the span adds nothing, and the title holds the data's quotes inside its
  // value.
  const std::string expected = "td align=left|td align=left|td valign=top|" + column + "a href=x|" + column + column +
                         "a title=\" onfocus=\"alert(1)|" + column + column + column + column;
  std::string actual;
  for (const std::string &a : page.valued_attributes) actual += a + "|";
  EXPECT_EQ(actual, expected) << r.out;
  // The page shows the data's texts, and what host functions compute on them, as the
  // data holds them.
  const std::vector<std::string> cells = {"a=b <i>c</i> & 'd'", "y", "u", "s", "q", "a=b <i>c</i> & 'd'",
                                          "1", "18", "x=1  |"};
  // The host functions must see the data's own characters. strcmp gives 1 because the texts are
  // equal, numel counts 18 characters where the escaped text would have more, and %-5s pads the
  // three characters of x=1 with two blanks.
  EXPECT_EQ(page.cells, cells) << r.out;

  // --raw-data stays as it is: the data's markup and attributes are the data's.
  const Outcome raw = run({"render", "t.vl", "--data", "d.json", "--options", "o.vl", "--raw-data"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  const std::vector<std::string> raw_valued = parse_html(raw.out).valued_attributes;
  // Without the escaping the data does give the cell an event attribute with a value. This shows
  // that the template above would expose the attribute, so that the first half of the test proves
  // something.
  EXPECT_NE(std::find(raw_valued.begin(), raw_valued.end(), "td onmouseover=alert(1)"), raw_valued.end())
      << raw.out;
}

TEST_F(CliTest, raw_data_recipe_of_the_guide) {
  // docs/recipes.md, "Data that holds markup on purpose".
  write("msg.vl", "{'$<b>Result</b>', '#msg'}");
  write("msg-data.vl", "struct('msg', 'got <em>nothing</em>')");
  Outcome r = run({"render", "msg.vl", "--data", "msg-data.vl"});
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > <b>Result</b> </td> <td > got &lt;em&gt;nothing&lt;/em&gt; </td>" +
                       std::string(CLOSING));
  r = run({"render", "msg.vl", "--data", "msg-data.vl", "--raw-data"});
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > <b>Result</b> </td> <td > got <em>nothing</em> </td>" +
                       std::string(CLOSING));
}

TEST_F(CliTest, template_error_exits_1_with_the_partial_table_and_the_report_on_stderr) {
  // Without --data the data is a structure without fields.
  write("t.vl", "{'$a', '#name', '$b'}");
  const Outcome r = run({"render", "t.vl"});
  EXPECT_EQ(r.status, 1);
  // The table stops after the first cell, without the row end and table end, because the run broke
  // off at the second element. What was written up to there is still passed on.
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > a </td>");
  EXPECT_NE(r.err.find("ERROR: Could not find field 'name' \nreferenced by the tag '#name'"), std::string::npos)
      << r.err;
  EXPECT_EQ(reported_path(r.err), "{2}");
}

TEST_F(CliTest, options_that_fail_their_check_exit_1_with_nothing_on_stdout) {
  write("t.vl", "{'$a'}");
  write("o.vl", "struct('table', 5)");
  const Outcome r = run({"render", "t.vl", "--options", "o.vl"});
  EXPECT_EQ(r.status, 1);
  // Unlike a mistake in the template, a bad option is found before any of the table is written, so
  // there is no partial output, though the exit status is the same.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed assertion"), std::string::npos) << r.err;
}

TEST_F(CliTest, options_are_passed_to_the_plugin) {
  write("t.vl", "{'$a'}");
  write("o.json", R"({"table": "border=1"})");
  const Outcome r = run({"render", "t.vl", "--options", "o.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The text of the option stands in the tag after "<table ". Without the option that blank
  // remains, which explains the "<table >" of the other tests.
  EXPECT_EQ(r.out, "<table border=1>\n <tr>  <td > a </td>" + std::string(CLOSING));
}

TEST_F(CliTest, any_one_input_can_come_from_standard_input) {
  write("t.vl", TABLE_TEMPLATE);
  write("d.vl", "struct('name', 'Alpha')");
  Outcome r = run({"render", "-", "--data", "d.vl"}, TABLE_TEMPLATE);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);
  r = run({"render", "t.vl", "--data", "-"}, "struct('name', 'Alpha')");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);
}

TEST_F(CliTest, at_most_one_input_may_be_standard_input) {
  const Outcome r = run({"render", "-", "--data", "-"}, "{}");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "html-table: at most one input can be read from standard input ('-')\n");
}

TEST_F(CliTest, files_ending_in_json_are_json_and_others_notation) {
  // JSON has its own escapes, so the row break needs two backslashes in the file: JSON turns them
  // into one, and the template receives the same two characters as from the notation's '\n'.
  write("t.json", R"(["$Total", 7, "\\n", "#name"])");
  write("d.json", R"({"name": "Alpha"})");
  Outcome r = run({"render", "t.json", "--data", "d.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);

  // Notation in a .json file is read as JSON and fails; JSON in a .txt file likewise.
  write("n.json", "struct('name', 'Alpha')");
  r = run({"render", "t.json", "--data", "n.json"});
  EXPECT_EQ(r.status, 2);
  // rfind with position 0 can match at the start only, so this is a test for a prefix. The rest of
  // the message is the JSON parser's wording and is left open. The column is 1 because no JSON
  // value begins with an s.
  EXPECT_EQ(r.err.rfind("html-table: n.json:1:1: ", 0), 0u) << r.err;
  write("j.txt", R"({"name": "Alpha"})");
  r = run({"render", "t.json", "--data", "j.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: j.txt:1:", 0), 0u) << r.err;
}

TEST_F(CliTest, format_options_override_the_file_name) {
  write("t.vl", TABLE_TEMPLATE);
  Outcome r = run({"render", "t.vl", "--data", "-", "--data-format", "json"}, R"({"name": "Alpha"})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);
  // Notation under a .json name: without the option, the ending would have it read as JSON, and it
  // would fail.
  write("t.json", TABLE_TEMPLATE);
  r = run({"render", "t.json", "--template-format", "notation", "--data", "-"}, "struct('name', 'Alpha')");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);
  r = run({"render", "t.vl", "--data-format", "xml"});
  EXPECT_EQ(r.status, 2);
}

TEST_F(CliTest, parse_errors_exit_2_naming_file_line_and_column) {
  write("bad.vl", "{'$a',\n 1, Foo}");
  Outcome r = run({"render", "bad.vl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "html-table: bad.vl:2:5: unknown name 'Foo'\n");

  write("t.vl", "{}");
  write("bad.json", "{\n  \"a\": tru\n}");
  r = run({"render", "t.vl", "--data", "bad.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: bad.json:2:8: ", 0), 0u) << r.err;

  r = run({"render", "-"}, "{1 2");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: <stdin>:1:", 0), 0u) << r.err;
}

TEST_F(CliTest, unreadable_inputs_exit_2_with_the_reason) {
  Outcome r = run({"render", "missing.vl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "html-table: missing.vl: No such file or directory\n");
  fs::create_directory(path("folder"));
  write("t.vl", "{}");
  r = run({"render", "t.vl", "--options", "folder"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "html-table: folder: Is a directory\n");
}

TEST_F(CliTest, output_replaces_an_existing_file_whole) {
  write("t.vl", TABLE_TEMPLATE);
  write("d.vl", "struct('name', 'Alpha')");
  // Far longer than the new table, so a rewrite that failed to shorten the file would leave a tail
  // of x and the comparison of the contents would show it.
  write("out.html", std::string(5000, 'x'));
  const ino_t before = inode_of(path("out.html"));
  const Outcome r = run({"render", "t.vl", "--data", "d.vl", "--output", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read("out.html"), TABLE_HTML);
  // A new file took the name (no rewriting in place), and no temporary file is left.
  EXPECT_NE(inode_of(path("out.html")), before);
  EXPECT_EQ(listing(), (std::vector<std::string>{"d.vl", "out.html", "t.vl"}));
}

TEST_F(CliTest, output_through_a_symbolic_link_replaces_the_file_it_names) {
  write("t.vl", "{'$a'}");
  fs::create_directory(path("real"));
  write("real/out.html", "old");
  // The link's target is relative to the folder that holds the link, here the temporary folder, so
  // it resolves to real/out.html.
  fs::create_symlink("real/out.html", path("link.html"));
  const Outcome r = run({"render", "t.vl", "--output", "link.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Renaming a new file onto the link's name would put the file in the link's place and leave the
  // old report untouched. The link must survive and the file behind it must change.
  EXPECT_TRUE(fs::is_symlink(path("link.html")));
  EXPECT_EQ(read("real/out.html"), "<table >\n <tr>  <td > a </td>" + std::string(CLOSING));
}

TEST_F(CliTest, output_is_left_untouched_when_the_run_fails) {
  write("t.vl", "{'$a', '#missing'}");
  write("out.html", "the old report");
  const Outcome r = run({"render", "t.vl", "--output", "out.html"});
  EXPECT_EQ(r.status, 1);
  // The partial table goes to standard output even though --output was given, since the named file
  // is reserved for a complete one. The listing below also shows that no temporary file stays
  // behind after the failure.
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > a </td>");
  EXPECT_EQ(read("out.html"), "the old report");
  EXPECT_EQ(listing(), (std::vector<std::string>{"out.html", "t.vl"}));
}

TEST_F(CliTest, output_keeps_the_permissions_of_an_existing_file) {
  write("t.vl", "{'$a'}");
  write("out.html", "old");
  fs::permissions(path("out.html"), fs::perms::owner_read | fs::perms::owner_write);
  // The child process inherits the umask. A new file would get 0644 under this one, so 0600 can
  // only have been taken over from the old file. The mask belongs to the whole test process and is
  // therefore put back before anything is checked.
  const mode_t old_mask = umask(022);
  const Outcome r = run({"render", "t.vl", "--output", "out.html"});
  umask(old_mask);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(path("out.html")), 0600u);
}

TEST_F(CliTest, a_new_output_file_gets_0666_less_the_umask) {
  write("t.vl", "{'$a'}");
  // 0666 less 027 is 0640: the group loses its write bit and others lose everything. A temporary
  // file with private permissions that is merely renamed would show up here as 0600.
  const mode_t old_mask = umask(027);
  const Outcome r = run({"render", "t.vl", "--output", "new.html"});
  umask(old_mask);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(path("new.html")), 0640u);
}

TEST_F(CliTest, unwritable_output_exits_2) {
  write("t.vl", "{'$a'}");
  // The path treats a regular file as a folder, which fails whatever the user's rights are, so the
  // test also holds when run as root. The message names the part of the path that is in the way,
  // not the output file.
  const Outcome r = run({"render", "t.vl", "--output", "t.vl/out.html"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "html-table: t.vl: Not a directory\n");
}

TEST_F(CliTest, output_into_missing_folders_creates_them) {
  write("t.vl", "{'$a'}");
  const Outcome r = run({"render", "t.vl", "-o", "new/sub/out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("new/sub/out.html"), "<table >\n <tr>  <td > a </td>" + std::string(CLOSING));
}

TEST_F(CliTest, page_wraps_the_table_in_an_html5_document) {
  write("report.vl", "{'$a'}");
  const std::string table = "<table >\n <tr>  <td > a </td>" + std::string(CLOSING);
  Outcome r = run({"render", "report.vl", "--page"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<title>report.vl</title>\n</head>\n<body>\n" + table + "</body>\n</html>\n");
  // The page uses no image: none to write, and nothing to say of them.
  EXPECT_EQ(r.err, "");
  // A bar graph needs image files, which cannot be sent along on standard output. The page is
  // still printed, and the note on standard error says how to get the images.
  write("bars.vl", "{{'&in_bargraph', 3, 4}}");
  r = run({"render", "bars.vl", "--page"});
  EXPECT_EQ(r.err, "html-table: the page went to standard output without its images; write them into "
                   "the page's folder with: html-table images FOLDER\n");
  r = run({"render", "report.vl", "--page", "--lang", "de\"x"});
  EXPECT_NE(r.out.find("<html lang=\"de&quot;x\">"), std::string::npos) << r.out;
  r = run({"render", "report.vl", "--page", "--title", "Coverage <A&B>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<title>Coverage &lt;A&amp;B&gt;</title>"), std::string::npos) << r.out;
  // A title has a place only in a page, so it is refused as a usage error when --page is missing.
  r = run({"render", "report.vl", "--title", "x"});
  EXPECT_EQ(r.status, 2);
}

TEST_F(CliTest, page_with_output_writes_the_images_where_the_table_refers_to_them) {
  write("bars.vl", "{{'&in_bargraph', 3, 4}}");
  // The folder is written into the page as it stands and is relative to the page. With the page in
  // site, the files must therefore land in site/img/bars, not in img/bars under the folder where
  // the command runs.
  write("o.vl", "struct('imageDir', 'img/bars')");
  fs::create_directory(path("site"));
  Outcome r = run({"render", "bars.vl", "--options", "o.vl", "--page", "--output", "site/report.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read("site/report.html").find("<img src=\"img/bars/blue.gif\""), std::string::npos);
  // Only the images the page uses: a bar of blue and red, no transparent part.
  expect_bar_images(path("site/img/bars"), {"blue.gif", "red.gif"});

  // Without imageDir the images go beside the page.
  r = run({"render", "bars.vl", "--page", "--output", "beside.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_bar_images(dir_, {"blue.gif", "red.gif"});
  // One-coloured bars use the transparent image; a page without bars none, and then its
  // imageDir is not looked at.
  write("one.vl", "struct('twoColorBarGraphs', 0)");
  r = run({"render", "bars.vl", "--options", "one.vl", "--page", "--output", "one/page.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_bar_images(path("one"), {"blue.gif", "trans.gif"});
  write("plain.vl", "{'$a'}");
  // The next test shows that such a folder is refused when images have to be written. Here the
  // page has none, so the run must succeed and leave the page alone in its folder.
  write("up.vl", "struct('imageDir', '../img')");
  r = run({"render", "plain.vl", "--options", "up.vl", "--page", "--output", "plain/page.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing("plain"), std::vector<std::string>{"page.html"});
}

TEST_F(CliTest, image_dir_outside_the_page_folder_writes_the_page_but_no_images_and_exits_2) {
  write("bars.vl", "{{'&in_bargraph', 3, 4}}");
  fs::create_directory(path("site"));
  // A step up, a step into a folder and then two up, and an absolute path: each leads out of the
  // page's folder, the second one only once its steps are worked out. A check of the beginning of
  // the path alone would miss it.
  for (const std::string dir : {"../img", "a/../../img", "/tmp/img", ""}) {
    SCOPED_TRACE("imageDir '" + dir + "'");
    write("o.vl", "struct('imageDir', '" + dir + "')");
    // Removes the page of the round before, so that the page read below was surely written by this
    // run.
    fs::remove(path("site/report.html"));
    const Outcome r = run({"render", "bars.vl", "--options", "o.vl", "--page", "--output", "site/report.html"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("html-table: the page was written, but not its images: imageDir '" + dir + "' ", 0), 0u)
        << r.err;
    EXPECT_NE(read("site/report.html").find("</table>"), std::string::npos);
    EXPECT_EQ(listing("site"), std::vector<std::string>{"report.html"});
    // The folder above the page has gained no img, which is where '../img' would have put the
    // files.
    EXPECT_EQ(listing(), (std::vector<std::string>{"bars.vl", "o.vl", "site"}));
  }
}

// The example report, as scripts/example.sh renders it: every link of the page leads to
// a place on it (the details of the subsystem) and every image it shows is there.
TEST_F(CliTest, example_page_links_lead_somewhere_and_it_has_a_title) {
  // The command runs in the temporary folder, so the example's inputs are named from the source
  // folder while the output stays relative.
  const std::string example = std::string(HT_SOURCE_DIR) + "/examples/coverage/";
  const Outcome r = run({"render", example + "coverage.vl", "--data", example + "coverage.json", "--options",
                         example + "options.vl", "--page", "--title", "Coverage of engine_control", "--output",
                         "example/coverage.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = read("example/coverage.html");
  EXPECT_NE(page.find("<title>Coverage of engine_control</title>"), std::string::npos);
  const std::vector<std::string> links = ht_test::attribute_values(page, "href");
  // Fixes the number of links, as a page that had lost them all would have no dead ones either.
  // The count of pages below guards the link check in the same way.
  EXPECT_EQ(links.size(), 17u);
  std::size_t pages = 0;
  EXPECT_EQ(ht_test::dead_links(path("example"), &pages), std::vector<std::string>{});
  EXPECT_EQ(pages, 1u);
}

TEST_F(CliTest, images_command_writes_three_valid_gifs) {
  const Outcome r = run({"images", "new/bars"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listing("new/bars"), (std::vector<std::string>{"blue.gif", "red.gif", "trans.gif"}));
  expect_bar_images(path("new/bars"));
}

TEST_F(CliTest, check_lists_every_mistake_with_its_element_path_and_exits_1) {
  // The sound elements, '$ok' and the function '&max', must give no finding, so the paths skip {1}
  // and {10}. The last ForEach is {11}; one loop encloses its cells, so '@2' and '#<<a' each reach
  // one level too far. The dots at the end of the line join the two lines into one row.
  write("t.vl", "{'$ok', 'abc', '\\t', {'Q', 1}, {5}, {'ForEach', 'items', '#x'}, {'ForEach', '#items'}, ...\n"
                " {'ForN', 3}, {'&nosuch', 1}, '&max', {'ForEach', '#items', '@2', '#<<a', {'ForEach', '#.', '$x'}}}");
  const Outcome r = run({"check", "t.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_places(r.out),
            "{2}: the tag 'abc' could not be interpreted (missing $?)\n"
            "{3}: the escape '\\t' is not a row break ('\\n' is the only escape)\n"
            "{4}{1}: the keyword 'Q' names no construct\n"
            "{5}{1}: the first cell of a construct must be its keyword, a text\n"
            "{6}{1}: the ForEach target 'items' is not a field tag (missing #?)\n"
            "{7}{1}: ForEach needs a target and a body: {'ForEach', '#items', ...}\n"
            "{8}{1}: ForN has no body\n"
            "{9}{2}: the function 'nosuch' is neither a report function nor a host function\n"
            "{11}{3}: the tag '@2' names loop 2, but only 1 loop encloses it\n"
            "{11}{4}: the tag '#<<a' goes out 2 ForEach levels, but only 1 encloses it\n"
            "{11}{5}{1}: a ForEach over the data itself ('#.') cannot stand inside a ForEach over a field\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, check_finds_values_of_the_wrong_kind_and_misused_operators) {
  // The path names the cell to look at. In {10} the function's name is cell 1, so argument 21, the
  // first one too many, is cell 22. In {4} there are two 'Else', and the first is read as an
  // ordinary tag, which lacks its '$'.
  write("t.vl", "{{'%', 1, '+'}, {'%', '$a', 2, '+'}, {'%', {'ForN', 1, '$x'}, '!'}, ...\n"
                " {'If', '$x', '$a', 'Else', 'Else', '$b'}, {'ForN', '$3', '$x'}, ...\n"
                " {'CellFormat', '#a', 2, 5}, {'#m', '\\n'}, '#', '@0', {'&max', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...\n"
                " 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}}");
  const Outcome r = run({"check", "t.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_places(r.out),
            "{1}{3}: the operator '+' needs 2 operands but has 1\n"
            "{2}{4}: an operand of '+' is a text, not a number\n"
            "{3}{3}: an operand of '!' yields no value\n"
            "{4}{2}: the If condition must be a number, not a text\n"
            "{4}{4}: the tag 'Else' could not be interpreted (missing $?)\n"
            "{5}{1}: the ForN count must be a number, not a text\n"
            "{6}{4}: the CellFormat alignment must be a text, not a number\n"
            "{7}{2}: subscript 1 of the index construct '#m' must be a number, but its cell yields no value\n"
            "{8}: the tag '#' names no field\n"
            "{9}: the tag '@0' names no loop: loops are counted from 1\n"
            "{10}{22}: the host function 'max' gets 21 arguments; at most 20 are allowed\n");
}

// Warnings and errors share one list in the order of the template, but only errors change the exit
// status. The same template is then rendered with and without data, to show that the account of a
// failed run repeats this list and adds what the data makes fail at its place in it.
TEST_F(CliTest, check_prints_warnings_and_exits_0_when_it_finds_only_warnings) {
  const std::string warning =
      "{1}{3}: warning: 'ForEach' inside Cat writes cells of its own: they come before Cat's text, not in it\n";
  write("t.vl", "{{'Cat', '$n: ', {'ForEach', '#items', '#x'}}}");
  Outcome r = run({"check", "t.vl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_places(r.out), warning);
  EXPECT_EQ(r.err, "");
  // The second mistake is an error: one argument where two are needed. It turns the exit status to
  // 1 while the warning before it stays in the list.
  write("t.vl", "{{'Cat', '$n: ', {'ForEach', '#items', '#x'}}, {'&in_covpercent', 3}}");
  const std::string error =
      "{2}{2}: in_covpercent takes 2 or 3 arguments (numerator, denominator[, element number]), not 1\n";
  r = run({"check", "t.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_places(r.out), warning + error);
  // A failed run lists them the same way, with what the data makes fail.
  write("d.vl", "struct('items', struct('x', {1, 2}))");
  r = run({"render", "t.vl", "--data", "d.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(without_places(r.err).find("html-table: html-table check finds in the template:\n" + warning + error), std::string::npos)
      << r.err;
  r = run({"render", "t.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(without_places(r.err).find("html-table: html-table check finds in the template:\n" + warning +
                       "{1}{3}{1}: the tag '#items' names a field that the data does not have there\n"
                       "    data: data\n"
                       "    fix: add the field 'items' to the data, or name another; the data has no fields at all "
                       "(without --data, render gives it none)\n" +
                       error),
            std::string::npos)
      << r.err;
}

TEST_F(CliTest, check_with_data_reads_it_as_render_does) {
  write("t.vl", "{{'ForEach', '#items', '#name', '\\n'}}");
  const std::string missing = "{1}{3}: the tag '#name' names a field that the data does not have there\n"
                              "    data: data.items\n"
                              "    fix: write '#nme'";
  // The data has nme where the template asks for name. The names are close enough for the finding
  // to propose the data's spelling, and it names the place in the data, data.items, where the
  // field was sought.
  Outcome r = run({"check", "t.vl", "--data", "-", "--data-format", "json"}, R"({"items": [{"nme": "a"}]})");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(without_places(r.out).starts_with(missing)) << r.out;
  EXPECT_EQ(r.err, "");
  write("d.json", R"({"items": [{"name": "a"}, {"name": "b"}]})");
  r = run({"check", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_places(r.out), "");
  // Warnings only: exit status 0.
  write("d.json", R"({"name": ["a", "b"]})");
  write("cat.vl", "{{'Cat', '#name'}}");
  r = run({"check", "cat.vl", "-d", "d.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(without_places(r.out).starts_with("{1}{2}: warning: Cat joins only the first of the list of 2 texts data.name")) << r.out;
  // Usage errors.
  EXPECT_EQ(run({"check", "t.vl", "--data-format", "json"}).status, 2);
  r = run({"check", "-", "--data", "-"}, "{}");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "html-table: at most one input can be read from standard input ('-')\n");
  r = run({"check", "t.vl", "--data", "missing.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing.json"), std::string::npos) << r.err;
}

TEST_F(CliTest, findings_and_the_account_name_the_place_in_the_file_with_its_line) {
  // JSON on standard input; a tab stays a tab under the line, so the caret lines up.
  Outcome r = run({"check", "-", "--template-format", "json"}, "[\"$a\",\n\t\"b\"]");
  EXPECT_EQ(r.out, "<stdin>:2:2: {2}: the tag 'b' could not be interpreted (missing $?)\n"
                   "    \t\"b\"]\n"
                   "    \t^\n");
  // A long line is shown as a piece around the element.
  std::string cells;
  // Each piece "'$x', " is 6 characters long. After the opening brace and 100 pieces, 601
  // characters stand before 'bad', which gives column 602 and element 101.
  for (int i = 0; i < 100; ++i) cells += "'$x', ";
  write("long.vl", "{" + cells + "'bad'}");
  r = run({"check", "long.vl"});
  EXPECT_EQ(r.out, "long.vl:1:602: {101}: the tag 'bad' could not be interpreted (missing $?)\n"
                   "    ..., '$x', '$x', '$x', '$x', '$x', '$x', '$x', '$x', 'bad'}\n"
                   "                                                         ^\n");
  // An option that fails its check, in the account of the failed run.
  write("t.vl", "{'$a'}");
  write("o.vl", "struct('textSize', 2, ...\n       'table', 7)");
  r = run({"render", "t.vl", "--options", "o.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("  options:    o.vl:2:17: options.table, a 1x1 double, 7\n"
                       "                     'table', 7)\n"
                       "                              ^\n"),
            std::string::npos)
      << r.err;
}

TEST_F(CliTest, render_prints_the_templates_warnings_first_unless_told_not_to) {
  // The expression is in postfix order: hit over total is 1/4, and the multiplication takes the
  // integer part of that, 0, so the cell shows 0 and not 25. The warning points at the '/', cell 4
  // of the expression, because that is the step to move.
  write("t.vl", "{{'ForEach', '#items', {'%', '#hit', '#total', '/', 100, '*'}, '\\n'}}");
  write("d.json", R"({"items": [{"hit": 1, "total": 4}]})");
  const std::string warning =
      "html-table: t.vl:1:48: {1}{3}{4}: warning: the quotient of '/' is an operand of '*', which takes its integer "
      "part: 1/4 gives 0 there, not 0.25\n"
      "    {{'ForEach', '#items', {'%', '#hit', '#total', '/', 100, '*'}, '\\n'}}\n"
      "                                                   ^\n"
      "    fix: divide last: {'%', '#hit', 100, '*', '#total', '/'}; or give the operator operands of host arrays, "
      "whose operators compute in reals\n";
  Outcome r = run({"render", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 0);
  // The warning does not stop the run or touch the table. The two row ends are right: the
  // template's row break writes the first and the end of the table the second.
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > 0 </td> </tr>\n </tr> \n</table>\n");
  EXPECT_EQ(r.err, warning);
  r = run({"render", "t.vl", "--data", "d.json", "--no-warnings"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The template of the user's in coverage and tests, as in render.
  write("c.vl", "{{'%', 1, 3, '/', 2, '*'}}");
  write("t.info", "SF:/p/a.c\nDA:1,1\nend_of_record\n");
  write("r.xml", "<testsuite name=\"s\" tests=\"1\"><testcase name=\"a\"/></testsuite>");
  // The first element is spelled out as a vector so that the compiler can deduce the type of the
  // list; the plain braces after it then convert to the same type.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"coverage", "t.info", "--template", "c.vl"},
                                               {"tests", "r.xml", "--template", "c.vl"}}) {
    SCOPED_TRACE(args[0]);
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("html-table: c.vl:1:14: {1}{4}: warning: the quotient of '/'")) << r.err;
    std::vector<std::string> quiet = args;
    quiet.push_back("--no-warnings");
    // Searches for the word instead of expecting silence, so that other messages of these commands
    // on standard error do not matter here.
    EXPECT_EQ(run(quiet).err.find("warning"), std::string::npos);
  }
}

// What the command ships warns of nothing and fails no check: a template made from one
// of them starts clean.
TEST_F(CliTest, shipped_templates_give_no_findings) {
  for (const std::vector<std::string> &print :
       {std::vector<std::string>{"coverage", "--print-template"}, {"coverage", "--print-file-template"},
        {"tests", "--print-template"}}) {
    SCOPED_TRACE(print[0] + " " + print[1]);
    const Outcome printed = run(print);
    ASSERT_EQ(printed.status, 0);
    write("shipped.vl", printed.out);
    const Outcome r = run({"check", "shipped.vl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
}

// The warnings and errors of expressions and rows, and what they do not take for one.
TEST_F(CliTest, check_names_integer_parts_equality_and_rows_with_their_fixes) {
  struct Case {
    const char *template_text;
    const char *findings; // without their places: the first lines and the fixes
  };
  const Case cases[] = {
      {"{{'%', 100, '#a', '#b', '/', '*'}}",
       "{1}{5}: warning: the quotient of '/' is an operand of '*', which takes its integer part: 1/4 gives 0 there, "
       "not 0.25\n    fix: divide last: {'%', '#a', 100, '*', '#b', '/'}; or give the operator operands of host "
       "arrays, whose operators compute in reals\n"},
      {"{{'%', {'%', '#a', '#b', '/'}, 2, '>'}}",
       "{1}{2}: warning: the quotient of '/' is an operand of '>', which takes its integer part: 1/4 gives 0 there, "
       "not 0.25\n    fix: divide last: multiply before you divide, as {'%', '#size', 100, '*', '#total', '/'} "
       "does; or give the operator operands of host arrays, whose operators compute in reals\n"},
      // Dividing last, a comparison's 0 or 1, and arrays, whose operators compute in reals.
      {"{{'%', '#a', 100, '*', '#b', '/'}, {'%', '#a', '#b', '<', 2, '*'}, {'&max', {'%', [1 2], 2, '/', 3, '*'}}}", ""},
      {"{{'%', '#a', 1, '='}, {'%', '#a', 1, '~='}}",
       "{1}{4}: '=' is not an operator of an expression (they are ! * + - / < > != <= >=): it is read as a tag and "
       "cannot be interpreted\n    fix: compare with '!=' and negate it with '!': {'%', a, b, '!=', '!'} is 1 when "
       "a equals b\n"
       "{2}{4}: '~=' is not an operator of an expression (they are ! * + - / < > != <= >=): it is read as a tag and "
       "cannot be interpreted\n    fix: write '!=': {'%', a, b, '!='} is 1 when a differs from b\n"},
      {"{'$a', '$b'\n '$c', '$d'}",
       "template: warning: the template is a cell array of 2 rows of 2 cells, which the plug-in reads column by "
       "column, a cell of each row in turn\n    fix: a template continued on the next line needs '...' at the end "
       "of the line\n"},
      {"{'$a', '$b', ...\n '$c', '$d'}", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.template_text);
    write("t.vl", c.template_text);
    const Outcome r = run({"check", "t.vl"});
    // The whole output is compared, so the rows with an empty text prove that the checker stays
    // silent on sound forms, and the others that it reports nothing besides.
    EXPECT_EQ(without_places(r.out), c.findings);
  }
  // A field two levels out: as many '<' as levels.
  write("t.vl", "{{'ForEach', '#a', {'ForEach', '#b', '#u'}}}");
  // The inner body reads an element of b, which has only c. '#<u' would read the element of a, and
  // '#<<u' the data itself, where u is. Two loops to leave therefore need two '<' in the proposed
  // fix.
  write("d.json", R"({"u": 1, "a": [{"b": [{"c": 2}]}]})");
  const Outcome r = run({"check", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("{1}{3}{3}: the tag '#u' names a field that the data does not have there, but a level further "
                       "out has it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    fix: write '#<<u': each '<' reads the tag one ForEach level further out (here the data "
                       "itself)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(CliTest, check_accepts_a_sound_template_silently) {
  // Sound counterparts of the mistakes tested above: '@2' is allowed because the ForN stands
  // inside a ForEach, which makes two loops, and '#<m' goes out the one level there is. Without
  // --data the checker cannot object to the field names.
  write("t.json", R"(["$Name", "\\n", ["ForEach", "#items", "#label", ["&in_covratios", "#hit", "#total"],)"
                  R"( ["If", ["%", "#hit", 0, ">"], "$yes", "Else", "$no"], ["ForN", 2, "@1", "@2"],)"
                  R"( ["CellFormat", ["Cat", "#label", "$!"], 2, "$left"], ["#<m", "@1"], "&max", "\\n"]])");
  const Outcome r = run({"check", "t.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, check_allows_47_cells_in_a_construct_but_not_48) {
  std::string cells;
  for (int i = 0; i < 46; ++i) cells += ", '$x'";
  // The first Cat has its keyword and 46 texts, 47 cells in all, and passes. The second has one
  // text more and so 48. Testing both sides of the limit catches a comparison that is off by one.
  write("t.vl", "{{'Cat'" + cells + "}, {'Cat', '$x'" + cells + "}}");
  const Outcome r = run({"check", "t.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_places(r.out), "{2}{1}: the construct has 48 cells; at most 47 are allowed, the keyword included\n");
}

TEST_F(CliTest, check_reads_standard_input_and_a_single_element_template) {
  // The template is a bare text without braces. It has no element number, so the finding says
  // "template" where a path would stand.
  Outcome r = run({"check", "-"}, "'abc'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_places(r.out), "template: the tag 'abc' could not be interpreted (missing $?)\n");
  r = run({"check", "-", "--template-format", "json"}, R"(["$a"])");
  EXPECT_EQ(r.status, 0);
  r = run({"check", "missing.vl"});
  EXPECT_EQ(r.status, 2);
}

TEST_F(CliTest, check_paths_are_those_the_plugin_reports) {
  // Fits the fields that the templates below name, so that a render fails because of the
  // template's mistake and not because of missing data.
  write("d.vl", "struct('items', struct('x', {1, 2}), 'm', [1 2])");
  for (const std::string t :
       {"{'$a', {'ForEach', '#items', '#x', {'Cat', '$b', 'oops'}}}", "{{'ForN', {'#<q'}, '$x'}}",
        "{{'#<m', 1, 1}}", "{{'ForEach', '#items', '#x', {'ForN', 2, {'Cat', '@3'}}}}",
        "{{'If', 0, 'Else', '$a', 'Else', '\\q'}}"}) {
    SCOPED_TRACE(t);
    write("t.vl", t);
    const Outcome checked = run({"check", "t.vl"});
    const Outcome rendered = run({"render", "t.vl", "--data", "d.vl"});
    ASSERT_EQ(checked.status, 1);
    ASSERT_EQ(rendered.status, 1);
    const std::string findings = without_places(checked.out);
    // The findings end in a line break. Searching back from the second last character passes over
    // it: in "ab\ncd\n" the search starts at 4, finds the break at 2, and the last line starts at
    // 3. With a single line nothing is found, and npos + 1 wraps to 0.
    const std::string last_line = findings.substr(findings.rfind('\n', findings.size() - 2) + 1);
    // The last finding is the one compared, since the checker reads cells that a run does not
    // reach. In the template with two 'Else', the condition 0 makes the plug-in take the part
    // after the second, where '\q' is the mistake.
    EXPECT_EQ(last_line.substr(0, last_line.find(':')), reported_path(rendered.err)) << checked.out;
  }
}

TEST_F(CliTest, check_walks_templates_nested_deeper_than_the_plugin_allows) {
  std::string t = "'$x'";
  // Wraps the text in 600 Cat constructs from the inside out. That is well past the limit of 511,
  // so the test shows that a deep template ends in an ordinary finding and not in an overflow of
  // the stack.
  for (int i = 0; i < 600; ++i) t = "{'Cat', " + t + "}";
  write("t.vl", "{" + t + "}");
  const Outcome checked = run({"check", "t.vl"});
  EXPECT_EQ(checked.status, 1);
  std::string path = "{1}";
  // The outermost Cat is element {1}, and each {2} enters the one inside it. After 511 such steps
  // the path names construct 512, the first beyond the limit. The comparison below expects this
  // single finding, so the checker must not report the deeper ones again.
  for (int i = 0; i < 511; ++i) path += "{2}";
  EXPECT_EQ(without_places(checked.out), path + ": constructs are nested more than 511 deep\n");
  const Outcome rendered = run({"render", "t.vl"});
  EXPECT_EQ(rendered.status, 1);
  EXPECT_EQ(reported_path(rendered.err), path);
}

TEST_F(CliTest, numbers_are_read_and_written_with_a_point_in_any_locale) {
  // A null locale only asks for the present one. The answer points to storage that the next
  // setlocale call may overwrite, so it is copied into a string before the trial below.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Changes the locale of the test process just to learn whether it is installed, and it is put
  // back at once. The command gets the locale through its own environment, where a decimal comma
  // would spoil both the reading of 2.5 and the writing of 0.5.
  const bool available = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  std::setlocale(LC_ALL, saved.c_str());
  if (!available) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  write("t.vl", "{0.5, '#x', '#y'}");
  write("d.json", R"({"x": 2.5, "y": -1.25e-7})");
  const Outcome r = run({"render", "t.vl", "--data", "d.json"}, "", {"LC_ALL=de_DE.UTF-8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<table >\n <tr>  <td > 0.5 </td> <td > 2.5 </td> <td > -1.25e-07 </td>" +
                       std::string(CLOSING));
}

TEST_F(CliTest, help_and_version_exit_0) {
  Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: html-table"), std::string::npos);
  EXPECT_NE(r.out.find("render"), std::string::npos);
  r = run({"render", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--output"), std::string::npos);
  for (const char *version : {"--version", "-V"}) {
    r = run({version});
    EXPECT_EQ(r.status, 0);
    // HT_VERSION is a macro that expands to a string literal, so the compiler joins the three
    // pieces into one text.
    EXPECT_EQ(r.out, "html-table " HT_VERSION "\n");
  }
  const Outcome long_help = run({"render", "--help"});
  const Outcome short_help = run({"render", "-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, long_help.out);
  EXPECT_NE(short_help.out.find("-d,--data"), std::string::npos) << short_help.out;
  EXPECT_NE(short_help.out.find("-o,--output"), std::string::npos) << short_help.out;
  // What the levels of coverage do: any measure below --red-below makes its row red.
  r = run({"coverage", "--help"});
  // The help is wrapped into lines and columns. Turning each run of white space into one blank
  // makes the sentences searchable wherever the lines break.
  const std::string help = std::regex_replace(r.out, std::regex("\\s+"), " ");
  EXPECT_NE(help.find("A measure (lines, functions or branches) below PERCENT is low and shown "
                      "in dark red, and its row is red (default: 50)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(help.find("A measure from PERCENT up is high and shown in dark green; between "
                      "--red-below and it, medium, in brown (default: 90)"),
            std::string::npos)
      << r.out;
}

TEST_F(CliTest, short_options_for_data_and_output) {
  write("t.vl", TABLE_TEMPLATE);
  write("d.vl", "struct('name', 'Alpha')");
  const Outcome r = run({"render", "t.vl", "-d", "d.vl", "-o", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("out.html"), TABLE_HTML);
}

// Standard input has no file name whose ending could tell the format. The object with its colon is
// not valid notation, so the success below shows that the input was then read as JSON, with no
// format option given.
TEST_F(CliTest, json_on_standard_input_is_read_when_only_json_reads_it) {
  write("t.vl", TABLE_TEMPLATE);
  // Texts in double quotes and lists are the same in both: read as the notation.
  Outcome r = run({"render", "t.vl", "--data", "-"}, R"({"name": "Alpha"})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, TABLE_HTML);
  // Neither reads it: the notation's error, and how to say it is JSON.
  r = run({"render", "t.vl", "--data", "-"}, R"({"name": "Alpha")");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: <stdin>:1:", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(standard input is read in the value notation; for JSON add --data-format json)\n"),
            std::string::npos)
      << r.err;
  r = run({"render", "-"}, "{'$a'");
  EXPECT_NE(r.err.find("for JSON add --template-format json"), std::string::npos) << r.err;
}

TEST_F(CliTest, a_failed_run_adds_the_checkers_findings_and_no_native_stack) {
  // Keywords are matched with their case: 'Foreach' is not 'ForEach'. The plug-in's report alone
  // stops at a failed assertion, and the checker's finding after it says what is wrong in the
  // template's own terms.
  write("t.vl", "{{'Foreach', '#rows', '#name'}}");
  Outcome r = run({"render", "t.vl"});
  EXPECT_EQ(r.status, 1);
  const std::size_t report = r.err.find("Assertion: false\n");
  const std::size_t findings =
      without_places(r.err).find("html-table: html-table check finds in the template:\n{1}{1}: the keyword 'Foreach' names no construct\n");
  EXPECT_NE(report, std::string::npos) << r.err;
  EXPECT_NE(findings, std::string::npos) << r.err;
  EXPECT_LT(report, findings) << r.err;
  // A failed check prints the native stack only when asked.
  write("o.vl", "struct('table', 5)");
  r = run({"render", "t.vl", "--options", "o.vl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed assertion"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Native call stack:"), std::string::npos) << r.err;
  r = run({"render", "t.vl", "--options", "o.vl", "--native-stack"});
  EXPECT_NE(r.err.find("Native call stack:\n  #0 "), std::string::npos) << r.err;
}

TEST_F(CliTest, usage_errors_exit_2) {
  write("t.vl", "{}");
  // An unknown option, no command at all, a command without its input, an unknown command, an
  // input too many and a missing folder. Each must fail before anything is written to standard
  // output, with a message that starts with the program's name.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"render", "t.vl", "--bogus"}, {}, {"render"}, {"frobnicate"},
        {"render", "t.vl", "extra.vl"}, {"images"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("html-table: ", 0), 0u) << r.err;
  }
}

TEST_F(CliTest, plugin_option_comes_before_the_environment) {
  write("t.vl", "{'$a'}");
  Outcome r = run({"render", "t.vl"}, "", {"HTML_TABLE_PLUGIN=/no/such/plugin.so"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: Cannot load the plug-in /no/such/plugin.so: ", 0), 0u) << r.err;
  // The environment still names a plug-in that does not exist, so the run can succeed only if the
  // option is taken first.
  r = run({"render", "t.vl", "--plugin", HT_PLUGIN_PATH}, "", {"HTML_TABLE_PLUGIN=/no/such/plugin.so"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run({"render", "t.vl", "--plugin", "/no/other.so"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("html-table: Cannot load the plug-in /no/other.so: ", 0), 0u) << r.err;
}

} // namespace

// The sessions of docs/command.md and docs/recipes.md, run as shown, one folder for
// each page (support/doc_sessions.h).
class DocSessions : public ht_test::DocSessionTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(DocSessions, run_as_shown) {
  const std::vector<ht_test::DocBlock> blocks = ht_test::doc_blocks(fs::path(HT_SOURCE_DIR) / "docs" / GetParam());
  // A page that was renamed or whose blocks are no longer recognised would otherwise pass with
  // nothing run.
  ASSERT_FALSE(blocks.empty());
  // Declared outside the loop so that one status serves all blocks of the page, as in a single
  // shell session. The blocks must run in the order of the page, since later ones may use files
  // that earlier ones made.
  int status = 0;
  for (const ht_test::DocBlock &block : blocks) {
    SCOPED_TRACE(std::string("docs/") + GetParam() + ":" + std::to_string(block.line));
    // Blocks of any other kind are only shown on the page and are passed over.
    if (block.kind == "session" || block.kind == "file") run_block(block, HT_CLI_PATH, status);
  }
}

INSTANTIATE_TEST_SUITE_P(pages, DocSessions, ::testing::Values("command.md", "errors.md", "recipes.md"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // googletest allows only letters, digits and underscores in the name of
                           // a parameterised test, so the ending is cut off at the dot:
                           // "command.md" becomes "command".
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });
