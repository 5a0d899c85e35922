// The HTML page around a table that render --page, coverage and tests write.
#ifndef HT_TOOLS_PAGE_FRAME_H
#define HT_TOOLS_PAGE_FRAME_H

#include <string>
#include <string_view>

namespace ht_cli {

/// The text of an HTML page around its table: what comes before it (the head, with
/// `head_extra`, HTML that ends the head, such as a stylesheet, and `header`, HTML that
/// stands above the table) and what comes after. Title and language escaped.
struct PageFrame {
  std::string head, tail;
};
PageFrame page_frame(std::string_view title, std::string_view lang, std::string_view header = {},
                     std::string_view head_extra = {});

} // namespace ht_cli

#endif
