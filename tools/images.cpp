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

void write_images(const std::string &folder) {
  make_folders(folder);
  for (const Image &image : IMAGES)
    write_atomically((std::filesystem::path(folder) / image.name).string(), image.bytes);
}

std::optional<std::string> image_dir_problem(std::string_view image_dir) {
  if (image_dir.empty()) return "is empty, so the page looks for its images at /blue.gif";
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

} // namespace ht_cli
