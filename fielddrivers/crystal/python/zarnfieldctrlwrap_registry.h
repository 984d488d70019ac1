// The binding type registry shared by every SWIG 4 style module in one
// interpreter. Modules find each other through a capsule in the attribute
// "type_pointer_capsule" of the module "swig_runtime_data4"; the capsule points
// at the first module's RegistryModule, and all modules' RegistryModules form a
// ring. A type known to several modules has one TypeRecord, the one loaded
// first; later modules link their casts into it. Pointer objects carry a
// TypeRecord, so objects made by one module are accepted by the others.
//
// The structures below are read and written by code that this project did not
// compile (other SWIG 4 modules), so their field order and types are fixed by
// that runtime and must not change.
//
// Threads: everything here runs on a host thread holding the interpreter lock,
// which also guards the registry's records.
#pragma once

#include <cstddef>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"

namespace zarnwrap {

struct TypeRecord;

// One entry of a TypeRecord's list of types that may stand for it.
struct CastRecord {
  TypeRecord* type;  // the type that may stand for the owner of the list
  // Turns a pointer of `type` into one of the owner; null means unchanged.
  void* (*converter)(void* pointer, int* new_memory);
  CastRecord* next;
  CastRecord* prev;
};

// One native type.
struct TypeRecord {
  const char* name;         // mangled name, e.g. "_p_FieldBase"; the registry key
  const char* pretty_name;  // "FieldBase *"; several names are '|'-separated
  TypeRecord* (*dynamic_cast_fn)(void** pointer);  // unused here: always null
  CastRecord* casts;                               // the types accepted where this one is expected
  void* client_data;     // a ProxyClassData once a proxy class is registered
  int owns_client_data;  // client_data was allocated for this record
};

// One module's share of the registry.
struct RegistryModule {
  TypeRecord** types;  // `size` records sorted by name, then a null entry
  size_t size;
  RegistryModule* next;  // the ring of all modules
  TypeRecord** initial_types;
  CastRecord** initial_casts;  // per type, an array ended by an entry with a null type
  void* client_data;
};

// What a module keeps about the proxy class registered for a type. Allocated
// with malloc, as another module may free it with free().
struct ProxyClassData {
  PyObject* klass;
  PyObject* new_raw;          // klass.__new__ for a new-style class, else null
  PyObject* new_args;         // (klass,) to call new_raw with, else klass itself
  PyObject* destroy;          // klass.__swig_destroy__, or null
  int destroy_takes_tuple;    // destroy gets a fresh non-owning pointer object
  int implicit_conversion;    // unused here: always 0
  PyTypeObject* python_type;  // unused here: always null
};

// Name of the module holding the capsule, its attribute, and the capsule's own name.
inline constexpr char kRegistryModuleName[] = "swig_runtime_data4";
inline constexpr char kRegistryAttribute[] = "type_pointer_capsule";
inline constexpr char kRegistryCapsuleName[] = "swig_runtime_data4.type_pointer_capsule";

// Longest list followed (module ring, cast list, `next` chain of pointer
// objects); a longer or cyclic one made by other code is cut there rather than
// looped over forever.
inline constexpr int kMaxChainLength = 1024;

// Joins `module` (whose `initial_types` and `initial_casts` describe this
// module's own records, sorted by name; `types` has room for `size` + 1
// entries) to the interpreter's registry, creating the registry when this is
// the first module. Afterwards `module->types[i]` is the shared record to use
// for the i-th type: this module's own, or the one another module registered
// first under that name. Joining twice does nothing more.
// Returns false with a Python exception set on failure.
[[nodiscard]] bool JoinRegistry(RegistryModule* module);

// Finds the cast that lets a pointer of type `from` stand for `to`: the entry
// of `to`'s cast list whose type has `from`'s name. Null when there is none.
const CastRecord* FindCast(const TypeRecord* from, const TypeRecord* to);

// The shown name of a type: the last of its '|'-separated pretty names, its
// mangled name when it has none, "unknown" for no type.
const char* PrettyName(const TypeRecord* type);

// The proxy class data of `type`, or null when no class is registered.
inline ProxyClassData* ProxyClassOf(const TypeRecord* type) {
  return type ? static_cast<ProxyClassData*>(type->client_data) : nullptr;
}

// Records `klass` as the proxy class of `type`, replacing an earlier one.
// Returns false with a Python exception set when memory runs out.
[[nodiscard]] bool RegisterProxyClass(TypeRecord* type, PyObject* klass);

}  // namespace zarnwrap
