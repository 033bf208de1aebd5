// nameToPlusCode: the host's upper-casing, then the letter map.
#include <cstddef>
#include <span>

#include "codes/binding.hpp"
#include "codes/letter_map.hpp"
#include "runify/module.hpp"

namespace runify {

struct CodeNames {
    Texts texts;
    PyObject* const upper = texts("upper");
    PyObject* const replace = texts("replace");
    PyObject* const space = texts(" ");
    PyObject* const empty = texts("");
};

template <>
CodeNames* makeNames<CodeNames>() {
    return makeOwned<CodeNames>();
}
template <>
void releaseNames(CodeNames* names) {
    delete names;
}

namespace {

using pyglue::Ref;

template <class CodePoint>
PyObject* mapText(PyObject* text, int kind) {
    const std::span<const CodePoint> name{static_cast<const CodePoint*>(PyUnicode_DATA(text)),
                                          static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
    const auto code = codes::mapName(name);
    return PyUnicode_FromKindAndData(kind, code.data(), static_cast<Py_ssize_t>(code.size()));
}

// What the upper-casing gave, as a text. Anything else goes through its own
// space removal, so that a bytes-like name fails with the host's error there.
Ref asText(const CodeNames& s, Ref upper) {
    if (!upper || PyUnicode_Check(upper.get())) return upper;
    Ref spaceless = pyglue::callMethod(upper.get(), s.replace, s.space, s.empty);
    if (!spaceless || PyUnicode_Check(spaceless.get())) return spaceless;
    PyErr_Format(PyExc_TypeError, "nameToPlusCode() needs a text, not '%.200s'",
                 Py_TYPE(spaceless.get())->tp_name);
    return {};
}

}  // namespace

PyObject* nameToPlusCode(PyObject* module, PyObject* name) {
    const CodeNames& s = *state(module).codes;
    Ref upper = asText(s, pyglue::callMethod(name, s.upper));
    if (!upper) return nullptr;
    switch (const int kind = PyUnicode_KIND(upper.get())) {
    case PyUnicode_1BYTE_KIND: return mapText<Py_UCS1>(upper.get(), kind);
    case PyUnicode_2BYTE_KIND: return mapText<Py_UCS2>(upper.get(), kind);
    default: return mapText<Py_UCS4>(upper.get(), kind);
    }
}

}  // namespace runify
