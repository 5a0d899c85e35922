#include "images.h"

#include <filesystem>

#include "files.h"

namespace ht_cli {

namespace {

// A 1x1 image: header, logical screen of 1x1 with a global colour table of two
// entries, then one image of one pixel of colour 0. The LZW data of that pixel (code
// size 2) is the clear code, 0 and the end code: 0x44 0x01.
#define HT_GIF_HEAD 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, '\x80', 0, 0
#define HT_GIF_IMAGE 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b

constexpr char BLUE[] = {HT_GIF_HEAD, 0, 0, '\xff', 0, 0, 0, HT_GIF_IMAGE};
constexpr char RED[] = {HT_GIF_HEAD, '\xff', 0, 0, 0, 0, 0, HT_GIF_IMAGE};
// White, made transparent by a graphic control extension naming colour 0.
constexpr char TRANS[] = {HT_GIF_HEAD, '\xff', '\xff', '\xff', 0, 0, 0,
                          0x21, '\xf9', 4, 1, 0, 0, 0, 0, HT_GIF_IMAGE};

#undef HT_GIF_HEAD
#undef HT_GIF_IMAGE

constexpr Image IMAGES[] = {
    {"blue.gif", {BLUE, sizeof BLUE}},
    {"red.gif", {RED, sizeof RED}},
    {"trans.gif", {TRANS, sizeof TRANS}},
};

} // namespace

std::span<const Image> bar_graph_images() { return IMAGES; }

void write_images(const std::string &folder) { write_images(folder, IMAGES); }

void write_images(const std::string &folder, std::span<const Image> images) {
  make_folders(folder);
  for (const Image &image : images)
    write_atomically((std::filesystem::path(folder) / image.name).string(), image.bytes);
}

std::vector<Image> images_used_by(std::string_view html) {
  std::vector<Image> used;
  for (const Image &image : IMAGES)
    if (html.find(std::string(image.name) + "\"") != std::string_view::npos) used.push_back(image);
  return used;
}

std::optional<std::string> image_dir_problem(std::string_view image_dir) {
  if (image_dir.empty()) return "is empty, so the page looks for its images at /blue.gif";
  if (image_dir.find('\0') != std::string_view::npos) return "holds a NUL byte, which no file name can";
  if (image_dir.front() == '/') return "is an absolute folder";
  long depth = 0;
  while (!image_dir.empty()) {
    const std::size_t slash = image_dir.find('/');
    const std::string_view part = image_dir.substr(0, slash);
    image_dir.remove_prefix(slash == std::string_view::npos ? image_dir.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return "climbs out of the page's folder";
    } else {
      ++depth;
    }
  }
  return std::nullopt;
}

namespace {

// "'TEXT'", built by appending (GCC 12 warns falsely on "'" + std::string at -O3).
std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// Whether `path` is `folder` or lies below it; both canonical.
bool is_within(const std::filesystem::path &path, const std::filesystem::path &folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue; // the trailing empty name of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

} // namespace

std::optional<std::string> images_leave_folder(const std::string &page,
                                               const std::filesystem::path &folder) {
  std::error_code ec;
  std::filesystem::path page_folder = std::filesystem::path(page).parent_path();
  if (page_folder.empty()) page_folder = ".";
  const std::filesystem::path inside = std::filesystem::weakly_canonical(page_folder, ec);
  if (ec) return "the page's folder " + in_quotes(printable(page_folder.string())) + ": " + ec.message();
  const std::filesystem::path reached = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return in_quotes(printable(folder.string())) + ": " + ec.message();
  if (!is_within(reached, inside))
    return "the image folder " + in_quotes(printable(folder.string())) +
           " leads out of the page's folder through a symbolic link (to " +
           in_quotes(printable(reached.string())) + ")";
  for (const Image &image : IMAGES) {
    const std::string file = (folder / image.name).string();
    const std::filesystem::path target = std::filesystem::weakly_canonical(output_target(file), ec);
    if (ec) return in_quotes(printable(file)) + ": " + ec.message();
    if (!is_within(target, inside))
      return "the image " + in_quotes(printable(file)) +
             " is a symbolic link that leads out of the page's folder (to " +
             in_quotes(printable(target.string())) + ")";
  }
  return std::nullopt;
}

} // namespace ht_cli
