// Helpers for calling into the native classes from the binding: making and
// deleting objects without letting a C++ exception reach the interpreter.
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include <new>
#include <utility>

#include "fielddrivers/crystal/zarnfieldctrlwrap_args.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_pointer.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_python.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_registry.h"

namespace zarnwrap {

// A new native T, or null with a MemoryError set when memory runs out.
template <typename T, typename... Args>
T* MakeNative(Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  }
}

// The owning pointer object of a freshly made native object; when even that
// cannot be made, the object is deleted again. Null with an exception set then.
template <typename T>
PyObject* OwningResult(T* object, TypeRecord* type) {
  if (object == nullptr) return nullptr;
  PyObject* result = NewPointerObject(object, type, true);
  if (result == nullptr) delete object;
  return result;
}

// Registration functions: records the one argument as the proxy class of
// `type` and returns None.
inline PyObject* RegisterFunction(const Signature& signature, TypeRecord* type, PyObject* args) {
  Arguments arguments;
  if (!arguments.Parse(signature, args)) return nullptr;
  if (!RegisterProxyClass(type, arguments.Object(1))) return nullptr;
  return NoneResult();
}

}  // namespace zarnwrap
