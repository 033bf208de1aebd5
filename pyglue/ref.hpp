// Owned references to Python objects, and when a thread may release them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <utility>

namespace pyglue {

namespace detail {

// Where the interpreter's exit stands, as far as this shared object's
// modules know (each shared object has its own): `watched` from a module's
// watchExit until the atexit callback it registers, which the interpreter
// runs before it marks itself finalising and so before it ends any daemon
// thread; `exiting` from then on, for good. A shared object whose modules
// never watch stays `unwatched`.
enum class Exit { unwatched, watched, exiting };
inline std::atomic<Exit> exitState{Exit::unwatched};

}  // namespace detail

// Whether this thread may give up references. A daemon thread that the
// interpreter ends at its exit unwinds its stack without the GIL, while the
// finalising thread frees objects: what its frames held is left to the
// process's end. Before the exit begins one load answers: each Ref's
// release asks, and asking the interpreter every time cost 1% of a picture.
// A holder of many asks once for all of them. The load may be relaxed: the
// interpreter's own finalising flag is read no more strictly.
inline bool mayRelease() noexcept {
    return detail::exitState.load(std::memory_order_relaxed) == detail::Exit::watched ||
           !_Py_IsFinalizing() || PyGILState_Check();
}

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

// Where the exit begins: mayRelease asks the interpreter from then on.
inline void exitBegins() noexcept { detail::exitState.store(detail::Exit::exiting); }

namespace detail {

// The atexit callback of watchExit.
inline PyObject* exitBegins(PyObject*, PyObject*) {
    pyglue::exitBegins();
    Py_RETURN_NONE;
}

}  // namespace detail

// At a module's load: mayRelease answers at once until the interpreter's
// exit begins. A load during the exit, after this shared object's callback
// ran, leaves the interpreter asked; one where the exit is watched already
// (by an earlier load, or by watchOwnExit) does nothing more. False with
// the error set.
inline bool watchExit() {
    if (detail::exitState.load() != detail::Exit::unwatched) return true;
    static PyMethodDef exitBegins{"exit_begins", detail::exitBegins, METH_NOARGS, nullptr};
    const Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    const Ref callback = atexit ? Ref::steal(PyCFunction_New(&exitBegins, nullptr)) : Ref{};
    const Ref registered =
        callback ? Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()))
                 : Ref{};
    if (!registered) return false;
    auto unwatched = detail::Exit::unwatched;
    detail::exitState.compare_exchange_strong(unwatched, detail::Exit::watched);
    return true;
}

// For a program that embeds the interpreter and ends it itself, before it
// loads its modules: the exit is watched without an atexit callback (whose
// import would make the program finalise the interpreter), and the program
// calls exitBegins before anything that may finalise it.
inline void watchOwnExit() noexcept { detail::exitState.store(detail::Exit::watched); }

}  // namespace pyglue
