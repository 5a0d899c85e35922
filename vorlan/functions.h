// Host functions called by name: the registry behind vlxCallVORLAN.
#ifndef VORLAN_FUNCTIONS_H
#define VORLAN_FUNCTIONS_H

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/errors.h"

namespace vorlan {

/// A host function. `outputs` has max(nout, 1) slots, all empty on entry; the function
/// fills the first nout of them (it may fill slot 0 when nout is 0). It reports failure
/// by throwing HostError (or any std::exception), whose text becomes the host error.
/// Inputs belong to the caller and are only read.
using HostFunction =
    std::function<void(int nout, std::span<ArrayPtr> outputs,
                       std::span<const vxArray *const> inputs)>;

/// Adds or replaces the function of that name.
void register_function(std::string name, HostFunction fn);
/// Removes a function; false when there was none.
bool unregister_function(std::string_view name);
bool has_function(std::string_view name);

/// Calls a host function from C++; returns its nout outputs, or throws HostError
/// (the text is also kept as the last error).
std::vector<ArrayPtr> call_function(std::string_view name, int nout,
                                    std::span<const vxArray *const> inputs);

/// The text of the last host error, as the host function "lasterr" returns it.
const std::string &last_error();
void set_last_error(std::string text);

/// What the product's command function "kz" received for "construct_error".
struct ConstructErrorRecord {
  std::optional<double> identifier; // empty when the identifier came as []
  std::string title;
  std::string message;
};
const std::vector<ConstructErrorRecord> &construct_errors();
void record_construct_error(ConstructErrorRecord record);
void clear_construct_errors();

} // namespace vorlan

#endif
