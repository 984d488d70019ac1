// Helpers for calling into the native classes from the binding: making and
// deleting objects without letting a C++ exception reach the interpreter.
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include <new>
#include <utility>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_args.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_ledger.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_pointer.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_registry.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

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

// Deletes a native object known to be exactly of class T. The field classes
// have virtual operations but no virtual destructor, and are always deleted
// as their own class (never through FieldBase), which is what this is for.
template <typename T>
void DeleteNative(T* object) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete object;
#pragma GCC diagnostic pop
}

// Deletes `object` as a T when the ledger holds it as a `type`, and forgets
// it; an object deleted before (or never made here) is left alone.
template <typename T>
void DeleteLive(T* object, TypeId type) {
  if (object != nullptr && ForgetObject(object, type)) DeleteNative(object);
}

// Notes a freshly made native object in the ledger and wraps it: an owning
// pointer object, or with `proxy_result` the non-owning result of
// NewProxyResult. When that fails the object is deleted again; null with a
// Python exception set then (also when `object` is null).
template <typename T>
PyObject* NativeResult(T* object, TypeId type, bool proxy_result = false) {
  if (object == nullptr) return nullptr;
  if (!NoteObject(object, type)) {
    DeleteNative(object);
    return nullptr;
  }
  PyObject* result = proxy_result ? NewProxyResult(object, Type(type))
                                  : NewPointerObject(object, Type(type), true);
  if (result == nullptr) DeleteLive(object, type);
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
