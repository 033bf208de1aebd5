// Owned references to Python objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace pyglue {

// Whether this thread may give up references. A daemon thread that the
// interpreter ends at its exit unwinds its stack without the GIL, while the
// finalising thread frees objects: what its frames held is left to the
// process's end. A holder of many asks once for all of them.
inline bool mayRelease() noexcept { return !_Py_IsFinalizing() || PyGILState_Check(); }

// An owned (strong) reference; empty means "an exception is set" wherever a
// function returns one.
class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* object) noexcept { return Ref{object}; }
    static Ref borrow(PyObject* object) noexcept { return Ref{Py_XNewRef(object)}; }

    Ref(const Ref& other) noexcept : object_{Py_XNewRef(other.object_)} {}
    Ref(Ref&& other) noexcept : object_{std::exchange(other.object_, nullptr)} {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr && mayRelease()) Py_DECREF(object_);
    }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_{object} {}
    PyObject* object_ = nullptr;
};

}  // namespace pyglue
