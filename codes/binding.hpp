// nameToPlusCode as the runify module binds it.
#pragma once

#include <string_view>

#include "pyglue/pyglue.hpp"

namespace runify {

inline constexpr std::string_view nameParameters[] = {"name"};
inline constexpr pyglue::Signature nameToPlusCodeSignature{"nameToPlusCode", nameParameters, 1};
PyObject* nameToPlusCode(PyObject* module, PyObject* name);  // METH_O

}  // namespace runify
