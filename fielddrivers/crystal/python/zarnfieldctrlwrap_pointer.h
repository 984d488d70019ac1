// Pointer objects: a native pointer as Python sees it, tagged with its type
// record and an ownership mark. The Python type is named "SwigPyObject" and
// laid out like SWIG 4's, so other SWIG 4 modules accept these objects and
// this module accepts theirs. Releasing an owning pointer object deletes the
// native object through its proxy class's "__swig_destroy__".
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_registry.h"

namespace zarnwrap {

// The value of `own` that makes a pointer object delete its native object.
inline constexpr int kOwn = 1;

// Layout shared with SWIG 4's SwigPyObject; must not change.
// PyObject_HEAD is a macro without its own semicolon, which the formatter
// does not know.
// clang-format off
struct PointerObject {
  PyObject_HEAD
  void* pointer;
  TypeRecord* type;
  int own;         // kOwn or 0
  PyObject* next;  // a further pointer object linked by "append", or null
};
// clang-format on

// Prepares the Python type; called once at module initialisation.
// Returns false with a Python exception set on failure.
[[nodiscard]] bool ReadyPointerObjectType();

// True for pointer objects of this module and of other SWIG 4 modules.
bool IsPointerObject(PyObject* object);

// A new pointer object, or null with a Python exception set.
PyObject* NewPointerObject(void* pointer, TypeRecord* type, bool own);

// A non-owning result of `type`: an instance of the type's registered proxy
// class, made without running its initialiser and holding the pointer object
// as "this"; the bare pointer object when no class is registered. Null with a
// Python exception set on failure.
PyObject* NewProxyResult(void* pointer, TypeRecord* type);

// The pointer object behind `object`: the object itself, or the one reached
// through "this" attributes (instance dictionary, old-style instance lookup or
// attribute access; weak proxies followed to their referent). Empty when there
// is none; never leaves a Python exception set.
PyRef FindPointerObject(PyObject* object);

}  // namespace zarnwrap
