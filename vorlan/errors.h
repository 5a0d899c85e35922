// Errors of the host, as C++ exceptions for embedders and host functions.
#ifndef VORLAN_ERRORS_H
#define VORLAN_ERRORS_H

#include <stdexcept>
#include <string>

namespace vorlan {

/// A host error: a failing host function, a bad argument to the C++ API, a refused
/// plug-in call. what() is the error text as the host reports it.
class HostError : public std::runtime_error {
public:
  explicit HostError(const std::string &text) : std::runtime_error(text) {}
};

} // namespace vorlan

#endif
