// The CPython helpers every module shares, by concern: owned references
// (ref.hpp), calls into Python (call.hpp), the conversions (convert.hpp),
// the binder (binder.hpp, adapted in arguments.hpp), and the entry points
// with the error barrier (entry.hpp). Bindings include this one header.
#pragma once

#include "pyglue/ref.hpp"  // Python.h before any standard header, as CPython asks

#include "pyglue/arguments.hpp"
#include "pyglue/binder.hpp"
#include "pyglue/call.hpp"
#include "pyglue/convert.hpp"
#include "pyglue/entry.hpp"
