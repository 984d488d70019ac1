// The shared type registry: finding or creating the capsule, linking this
// module's records into it, cast look-up and proxy class registration.
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_registry.h"

#include <cstdlib>
#include <cstring>

namespace zarnwrap {
namespace {

// The registry capsule, held for the life of the process: the records it leads
// to must outlive every pointer object, and extension modules are never
// unloaded, so it is never released.
PyObject* g_registry_capsule = nullptr;

// The first module of the registry, or null when there is none yet. Looks in
// sys.modules only, so a file named like the holder module is never imported.
RegistryModule* FindRegistry() {
  PyObject* holder = PyDict_GetItemString(PyImport_GetModuleDict(), kRegistryModuleName);
  if (holder == nullptr) return nullptr;
  PyRef capsule(PyObject_GetAttrString(holder, kRegistryAttribute));
  if (!capsule) {
    PyErr_Clear();
    return nullptr;
  }
  if (!PyCapsule_IsValid(capsule.get(), kRegistryCapsuleName)) return nullptr;
  auto* first =
      static_cast<RegistryModule*>(PyCapsule_GetPointer(capsule.get(), kRegistryCapsuleName));
  g_registry_capsule = capsule.release();
  return first;
}

// Publishes `module` as the first module of a new registry.
bool CreateRegistry(RegistryModule* module) {
  PyObject* holder = PyImport_AddModule(kRegistryModuleName);  // borrowed
  if (holder == nullptr) return false;
  PyRef capsule(PyCapsule_New(module, kRegistryCapsuleName, nullptr));
  if (!capsule) return false;
  Py_INCREF(capsule.get());  // PyModule_AddObject takes one reference, we keep one
  if (PyModule_AddObject(holder, kRegistryAttribute, capsule.get()) != 0) {
    Py_DECREF(capsule.get());
    return false;
  }
  g_registry_capsule = capsule.release();
  return true;
}

bool InRing(const RegistryModule* first, const RegistryModule* module) {
  const RegistryModule* iter = first;
  for (int steps = 0; iter != nullptr && steps < kMaxChainLength; ++steps) {
    if (iter == module) return true;
    iter = iter->next;
    if (iter == first) break;
  }
  return false;
}

// The record named `name` in any module of the ring other than `self`.
TypeRecord* FindInOtherModules(const RegistryModule* self, const char* name) {
  const RegistryModule* iter = self->next;
  for (int steps = 0; iter != nullptr && iter != self && steps < kMaxChainLength; ++steps) {
    for (size_t i = 0; i < iter->size; ++i) {
      TypeRecord* record = iter->types[i];
      if (record != nullptr && record->name != nullptr && std::strcmp(record->name, name) == 0) {
        return record;
      }
    }
    iter = iter->next;
  }
  return nullptr;
}

void LinkCast(TypeRecord* owner, CastRecord* cast) {
  cast->prev = nullptr;
  cast->next = owner->casts;
  if (owner->casts != nullptr) owner->casts->prev = cast;
  owner->casts = cast;
}

// Gives `data` to `type` and to the types that stand for it unchanged (no
// converter) and have no proxy class of their own.
void ShareClientData(TypeRecord* type, void* data, int depth) {
  type->client_data = data;
  if (depth >= kMaxChainLength) return;
  int steps = 0;
  for (CastRecord* cast = type->casts; cast != nullptr && steps < kMaxChainLength;
       cast = cast->next, ++steps) {
    if (cast->converter == nullptr && cast->type != nullptr && cast->type != type &&
        cast->type->client_data == nullptr) {
      ShareClientData(cast->type, data, depth + 1);
    }
  }
}

}  // namespace

bool JoinRegistry(RegistryModule* module) {
  RegistryModule* first = FindRegistry();
  if (first != nullptr && InRing(first, module)) return true;

  if (first == nullptr) {
    module->next = module;
    if (!CreateRegistry(module)) return false;
  } else {
    module->next = first->next;
    first->next = module;
  }

  for (size_t i = 0; i < module->size; ++i) {
    TypeRecord* own = module->initial_types[i];
    TypeRecord* shared = FindInOtherModules(module, own->name);
    TypeRecord* type = shared != nullptr ? shared : own;
    for (CastRecord* cast = module->initial_casts[i]; cast->type != nullptr; ++cast) {
      if (TypeRecord* from = FindInOtherModules(module, cast->type->name)) {
        cast->type = from;
        // A shared record may already accept this type from an earlier module.
        if (type == shared && FindCast(from, type) != nullptr) continue;
      }
      LinkCast(type, cast);
    }
    module->types[i] = type;
  }
  module->types[module->size] = nullptr;
  return true;
}

const CastRecord* FindCast(const TypeRecord* from, const TypeRecord* to) {
  if (from == nullptr || to == nullptr || from->name == nullptr) return nullptr;
  int steps = 0;
  for (const CastRecord* cast = to->casts; cast != nullptr && steps < kMaxChainLength;
       cast = cast->next, ++steps) {
    if (cast->type != nullptr && cast->type->name != nullptr &&
        std::strcmp(cast->type->name, from->name) == 0) {
      return cast;
    }
  }
  return nullptr;
}

const char* PrettyName(const TypeRecord* type) {
  if (type == nullptr) return "unknown";
  if (type->pretty_name == nullptr) return type->name != nullptr ? type->name : "unknown";
  const char* last = std::strrchr(type->pretty_name, '|');
  return last != nullptr ? last + 1 : type->pretty_name;
}

bool RegisterProxyClass(TypeRecord* type, PyObject* klass) {
  auto* data = static_cast<ProxyClassData*>(std::calloc(1, sizeof(ProxyClassData)));
  if (data == nullptr) {
    PyErr_NoMemory();
    return false;
  }
  Py_INCREF(klass);
  data->klass = klass;
  if (PyClass_Check(klass)) {
    // An old-style class: instances are made raw from the class itself.
    Py_INCREF(klass);
    data->new_args = klass;
  } else {
    data->new_raw = PyObject_GetAttrString(klass, "__new__");
    if (data->new_raw == nullptr) {
      PyErr_Clear();
      Py_INCREF(klass);
      data->new_args = klass;
    } else {
      data->new_args = PyTuple_Pack(1, klass);
      if (data->new_args == nullptr) {
        Py_DECREF(data->new_raw);
        Py_DECREF(data->klass);
        std::free(data);
        return false;
      }
    }
  }
  data->destroy = PyObject_GetAttrString(klass, "__swig_destroy__");
  if (data->destroy == nullptr) PyErr_Clear();
  // Only a built-in one-argument function gets the dying object itself; any
  // other callable is called with a fresh non-owning pointer object.
  const bool destroy_takes_object = data->destroy != nullptr && PyCFunction_Check(data->destroy) &&
                                    (PyCFunction_GET_FLAGS(data->destroy) & METH_O) != 0;
  data->destroy_takes_tuple = data->destroy != nullptr && !destroy_takes_object;

  // The data of an earlier registration is kept, not freed: other modules may
  // have copied the pointer into records of their own. Re-registering is rare.
  ShareClientData(type, data, 0);
  type->owns_client_data = 1;
  return true;
}

}  // namespace zarnwrap
