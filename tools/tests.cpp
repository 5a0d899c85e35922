#include "tests.h"

#include <new>

#include "inputs.h"
#include "readers/junit.h"

namespace ht_cli {

vorlan::ArrayPtr read_test_results(const std::vector<std::string> &paths, bool failures_only,
                                   std::size_t max_bytes) {
  vorlan::JunitReader reader;
  for (const std::string &path : paths) {
    const std::string name = input_name(path);
    try {
      reader.read(read_input(path, max_bytes), name);
    } catch (const vorlan::NotationError &e) {
      throw CommandError(e.what());
    } catch (const std::bad_alloc &) {
      throw CommandError(name + ": not enough memory to read it");
    }
  }
  vorlan::ArrayPtr data = reader.take_value();
  vorlan::set_field(data.get(), 0, "failuresOnly", vorlan::make_logical(failures_only));
  return data;
}

} // namespace ht_cli
