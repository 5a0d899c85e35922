// The host functions every host session starts with (internal to the host).
#ifndef VORLAN_BUILTINS_H
#define VORLAN_BUILTINS_H

namespace vorlan {

/// Registers the built-in host functions: the operator functions ("plus", "minus",
/// "lt", "le", "gt", "ge", "ne", "not", "mtimes", "mrdivide"), "max", "min", "sum", "mean",
/// "numel", "isempty", "num2str", "upper", "lower", "strcmp", "strjoin", "sprintf",
/// "lasterr", "dbstack" and "kz".
/// Called once, when the registry is first used.
void register_builtin_functions();

} // namespace vorlan

#endif
