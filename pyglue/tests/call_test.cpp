// Calls into Python given an argument that could not be made: the call is
// not made, and the error already set stays.
#include "pyglue/pyglue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using pyglue::Ref;

class Interpreter : public testing::Environment {
public:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // Never finalised, as in the program: the leak checker cannot see
        // into the interpreter's own arenas, so what it holds looks lost.
        __lsan_disable();
#endif
        Py_InitializeEx(0);
    }
};

const auto* const interpreter = testing::AddGlobalTestEnvironment(new Interpreter);

// What a case calls: `record` logs each call; `owner.record` is it too.
struct Callee {
    PyObject* record;
    PyObject* owner;
    PyObject* recordName;  // the interned "record", also a keyword name
};

struct Case {
    std::string name;
    std::function<Ref(const Callee& callee, const Ref& missing)> call;
};

class EmptyArgument : public testing::TestWithParam<Case> {};

TEST_P(EmptyArgument, FailsTheCallWithTheErrorAlreadySet) {
    PyObject* globals = PyDict_New();
    ASSERT_NE(globals, nullptr);
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    Ref done =
        Ref::steal(PyRun_String("calls = []\n"
                                "def record(*args, **kwargs): calls.append((args, kwargs))\n"
                                "class Owner:\n"
                                "    record = staticmethod(record)\n"
                                "owner = Owner()\n",
                                Py_file_input, globals, globals));
    ASSERT_TRUE(done);
    const Ref name = Ref::steal(PyUnicode_InternFromString("record"));
    ASSERT_TRUE(name);
    const Callee callee{PyDict_GetItemString(globals, "record"),
                        PyDict_GetItemString(globals, "owner"), name.get()};

    PyErr_NoMemory();  // as a conversion that failed leaves it
    const Ref missing;
    const Ref result = GetParam().call(callee, missing);
    EXPECT_FALSE(result);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
    PyErr_Clear();
    EXPECT_EQ(PyList_GET_SIZE(PyDict_GetItemString(globals, "calls")), 0);
    Py_DECREF(globals);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EmptyArgument,
    testing::Values(Case{"positional",
                         [](const Callee& c, const Ref& missing) {
                             return pyglue::call(c.record, missing);
                         }},
                    Case{"beside_converted_values",
                         [](const Callee& c, const Ref& missing) {
                             return pyglue::call(c.record, 1, missing, 2.5);
                         }},
                    Case{"by_keyword",
                         [](const Callee& c, const Ref& missing) {
                             return pyglue::call(c.record, 1, pyglue::kw(c.recordName, missing));
                         }},
                    Case{"owned_callable",
                         [](const Callee& c, const Ref& missing) {
                             return pyglue::callOwned(nullptr, Ref::borrow(c.record), missing);
                         }},
                    Case{"method",
                         [](const Callee& c, const Ref& missing) {
                             return pyglue::callMethod(c.owner, c.recordName, missing);
                         }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
