// The one include of the Python 2.7 C API for the binding, and a small owner
// of one strong reference. Everything in the binding runs on a host thread that
// holds the interpreter lock.
#pragma once

#include <Python.h>

#include <utility>

namespace zarnwrap {

// Holds one strong reference and drops it when it goes out of scope.
// Used only on a thread holding the interpreter lock.
class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference (may be null).
  explicit PyRef(PyObject* owned) : object_(owned) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    PyRef dropped(std::exchange(object_, std::exchange(other.object_, nullptr)));
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  // Takes a new reference to a borrowed one.
  static PyRef Borrow(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    return PyRef(borrowed);
  }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_ = nullptr;
};

// A new reference to None, the result of functions that return nothing.
inline PyObject* NoneResult() {
  Py_INCREF(Py_None);
  return Py_None;
}

}  // namespace zarnwrap
