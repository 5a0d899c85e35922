#include "inputs.h"

#include <exception>
#include <new>

#include "files.h"
#include "vorlan/json.h"
#include "vorlan/notation.h"

namespace ht_cli {

InputFormat input_format(const std::string &name) {
  if (name == "notation") return InputFormat::Notation;
  if (name == "json") return InputFormat::Json;
  return InputFormat::Auto;
}

std::string input_name(const std::string &path) { return path == "-" ? "<stdin>" : path; }

namespace {

vorlan::ArrayPtr parse_value(const std::string &text, const std::string &path,
                             const std::string &name, InputFormat format) {
  if (format == InputFormat::Auto) {
    const bool json = path != "-" && path.ends_with(".json");
    format = json ? InputFormat::Json : InputFormat::Notation;
  }
  try {
    return format == InputFormat::Json ? vorlan::parse_json(text, name)
                                       : vorlan::parse_notation(text, name);
  } catch (const vorlan::NotationError &e) {
    throw CommandError(e.what());
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const std::exception &e) {
    // Anything else the readers throw (a value the host cannot make) still names the file.
    throw CommandError(name + ": " + e.what());
  }
}

} // namespace

vorlan::ArrayPtr read_value(const std::string &path, InputFormat format, std::size_t max_bytes) {
  const std::string name = input_name(path);
  try {
    return parse_value(read_input(path, max_bytes), path, name, format);
  } catch (const std::bad_alloc &) {
    throw CommandError(name + ": not enough memory to read it");
  }
}

} // namespace ht_cli
