/*
 * Builds the HTML around a table as two strings, appending the head piece by piece in document
 * order.
 */
#include "page_frame.h"

#include "vorlan/data_texts.h"

namespace ht_cli {

PageFrame page_frame(std::string_view title, std::string_view lang, std::string_view header,
                     std::string_view head_extra) {
  PageFrame frame;
  frame.head = "<!DOCTYPE html>\n<html lang=\"";
  // The escaping also covers the double quote, so the value cannot end the attribute early.
  vorlan::append_shown(frame.head, lang);
  frame.head += "\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  vorlan::append_shown(frame.head, title);
  frame.head += "</title>\n";
  // Goes in unescaped, as header does below: callers must escape any plain text in either.
  frame.head += head_extra;
  frame.head += "</head>\n<body>\n";
  frame.head += header;
  frame.tail = "</body>\n</html>\n";
  return frame;
}

} // namespace ht_cli
