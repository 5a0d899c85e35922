// The bar-graph images that tables refer to: "blue.gif", "red.gif" and "trans.gif".
#ifndef HT_TOOLS_IMAGES_H
#define HT_TOOLS_IMAGES_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ht_cli {

struct Image {
  const char *name;
  std::string_view bytes;
};

/// The three images: 1x1 GIF89a files, blue, red and transparent.
std::span<const Image> bar_graph_images();

/// Writes the three images into the folder, creating it (and its parents) when
/// missing. Throws CommandError.
void write_images(const std::string &folder);

/// Why an "imageDir" option cannot be used to place images below a page's folder:
/// absolute, empty (the page then names "/blue.gif") or climbing out with "..".
/// Empty when it is fine.
std::optional<std::string> image_dir_problem(std::string_view image_dir);

} // namespace ht_cli

#endif
