// The bar-graph images that tables refer to: "blue.gif", "red.gif" and "trans.gif".
#ifndef HT_TOOLS_IMAGES_H
#define HT_TOOLS_IMAGES_H

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// The images that an HTML page refers to: those whose name stands before a closing
/// quote, as in the plug-in's <img src="images/blue.gif" ...> (a data text cannot spell
/// the quote: it is escaped).
std::vector<Image> images_used_by(std::string_view html);

/// Writes these images into the folder, as write_images writes all three.
void write_images(const std::string &folder, std::span<const Image> images);

/// Why an "imageDir" option cannot be used to place images below a page's folder:
/// absolute, empty (the page then names "/blue.gif"), climbing out with "..", or
/// holding a NUL byte (no file name can). Empty when it is fine.
std::optional<std::string> image_dir_problem(std::string_view image_dir);

/// Why the images of the page written to `page` cannot go into `folder`: a symbolic
/// link on the way (the folder, one above it, or an image file) leads out of the page's
/// folder. Empty when they stay inside it.
std::optional<std::string> images_leave_folder(const std::string &page,
                                               const std::filesystem::path &folder);

} // namespace ht_cli

#endif
