// The "SwigPyObject" Python type: methods, text and integer forms,
// comparison, release, and the "this" look-up that leads from a proxy instance
// to its pointer object.
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_pointer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zarnwrap {
namespace {

// Python-visible name: other SWIG 4 modules recognise pointer objects by it.
constexpr char kTypeName[] = "SwigPyObject";

PyTypeObject g_pointer_type;
PyNumberMethods g_pointer_number_methods;
PyObject* g_this_name = nullptr;  // interned "this", kept for the process

PointerObject* AsPointer(PyObject* object) { return reinterpret_cast<PointerObject*>(object); }

// Compares native addresses: -1, 0 or 1.
int CompareAddresses(const PointerObject* a, const PointerObject* b) {
  const auto left = reinterpret_cast<std::uintptr_t>(a->pointer);
  const auto right = reinterpret_cast<std::uintptr_t>(b->pointer);
  return left < right ? -1 : (left > right ? 1 : 0);
}

// Deletes the native object of an owning pointer object that is being
// released, through its proxy class's "__swig_destroy__"; reports a leak when
// the type has none. Keeps any pending exception as it was.
void DestroyNative(PointerObject* self) {
  ProxyClassData* data = ProxyClassOf(self->type);
  PyObject* destroy = data != nullptr ? data->destroy : nullptr;
  if (destroy == nullptr) {
    std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                PrettyName(self->type));
    return;
  }
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* result = nullptr;
  if (data->destroy_takes_tuple) {
    PyRef temporary(NewPointerObject(self->pointer, self->type, false));
    if (temporary) result = PyObject_CallFunctionObjArgs(destroy, temporary.get(), nullptr);
  } else {
    // A built-in one-argument function: called directly with the dying object.
    result = PyCFunction_GET_FUNCTION(destroy)(PyCFunction_GET_SELF(destroy),
                                               reinterpret_cast<PyObject*>(self));
  }
  if (result == nullptr) PyErr_WriteUnraisable(destroy);
  Py_XDECREF(result);
  PyErr_Restore(type, value, traceback);
}

void Dealloc(PyObject* object) {
  PointerObject* self = AsPointer(object);
  if (self->own == kOwn) {
    // Alive again while its native object is deleted: a destroy function
    // given this very object may keep it, which must not keep freed memory.
    Py_REFCNT(object) = 1;
    DestroyNative(self);
    self->own = 0;
    if (--Py_REFCNT(object) != 0) return;  // kept: lives on, no longer owning
  }
  Py_XDECREF(self->next);
  PyObject_Del(object);
}

// "<Swig Object of type 'T *' at 0x...>" for the object and each linked one.
PyObject* Repr(PyObject* object) {
  PyRef text(PyString_FromString(""));
  int steps = 0;
  for (PyObject* item = object; item != nullptr && text && steps < kMaxChainLength;
       item = AsPointer(item)->next, ++steps) {
    PyObject* part =
        PyString_FromFormat("<Swig Object of type '%s' at %p>", PrettyName(AsPointer(item)->type),
                            static_cast<void*>(item));
    PyObject* joined = text.release();
    PyString_ConcatAndDel(&joined, part);
    text = PyRef(joined);
  }
  return text.release();
}

// "_" + the pointer's bytes in memory order as lower-case hex + mangled name.
PyObject* Str(PyObject* object) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const PointerObject* self = AsPointer(object);
  unsigned char bytes[sizeof(void*)];
  std::memcpy(bytes, &self->pointer, sizeof bytes);
  std::string text = "_";
  for (unsigned char byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  if (self->type != nullptr && self->type->name != nullptr) text += self->type->name;
  return PyString_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* ToInteger(PyObject* object) { return PyLong_FromVoidPtr(AsPointer(object)->pointer); }

// The address through a "%o" or "%x" format, as Python 2's oct() and hex() ask.
PyObject* FormatAddress(PyObject* object, const char* format) {
  PyRef address(ToInteger(object));
  if (!address) return nullptr;
  PyRef arguments(PyTuple_Pack(1, address.get()));
  PyRef format_text(PyString_FromString(format));
  if (!arguments || !format_text) return nullptr;
  return PyString_Format(format_text.get(), arguments.get());
}
PyObject* ToOctal(PyObject* object) { return FormatAddress(object, "%o"); }
PyObject* ToHex(PyObject* object) { return FormatAddress(object, "%x"); }

int Compare(PyObject* a, PyObject* b) { return CompareAddresses(AsPointer(a), AsPointer(b)); }

PyObject* RichCompare(PyObject* a, PyObject* b, int op) {
  if (!IsPointerObject(a) || !IsPointerObject(b)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  const int order = CompareAddresses(AsPointer(a), AsPointer(b));
  bool result = false;
  switch (op) {
    case Py_LT:
      result = order < 0;
      break;
    case Py_LE:
      result = order <= 0;
      break;
    case Py_EQ:
      result = order == 0;
      break;
    case Py_NE:
      result = order != 0;
      break;
    case Py_GT:
      result = order > 0;
      break;
    case Py_GE:
      result = order >= 0;
      break;
    default:
      break;
  }
  return PyBool_FromLong(result);
}

PyObject* MethodDisown(PyObject* self, PyObject*) {
  AsPointer(self)->own = 0;
  return NoneResult();
}

PyObject* MethodAcquire(PyObject* self, PyObject*) {
  AsPointer(self)->own = kOwn;
  return NoneResult();
}

// own() returns the mark as it was; own(value) then sets it from value's truth.
PyObject* MethodOwn(PyObject* self, PyObject* args) {
  PyObject* value = nullptr;
  if (!PyArg_UnpackTuple(args, "own", 0, 1, &value)) return nullptr;
  PyRef previous(PyBool_FromLong(AsPointer(self)->own));
  if (value != nullptr) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return nullptr;
    AsPointer(self)->own = truth ? kOwn : 0;
  }
  return previous.release();
}

// Links `next` right behind this object, ahead of what was linked here before.
// A link that would close a loop is refused: it would make every later walk
// of the chain endless.
PyObject* MethodAppend(PyObject* self, PyObject* next) {
  if (!IsPointerObject(next)) {
    PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
    return nullptr;
  }
  int steps = 0;
  for (PyObject* item = self; item != nullptr && steps < kMaxChainLength;
       item = AsPointer(item)->next, ++steps) {
    if (item == next) {
      PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject already in this chain");
      return nullptr;
    }
  }
  PyObject* dropped = AsPointer(next)->next;
  AsPointer(next)->next = AsPointer(self)->next;  // moves this object's reference
  Py_INCREF(next);
  AsPointer(self)->next = next;
  Py_XDECREF(dropped);
  return NoneResult();
}

PyObject* MethodNext(PyObject* self, PyObject*) {
  PyObject* next = AsPointer(self)->next;
  if (next == nullptr) return NoneResult();
  Py_INCREF(next);
  return next;
}

PyObject* MethodRepr(PyObject* self, PyObject*) { return Repr(self); }

PyMethodDef g_pointer_methods[] = {
    {"disown", MethodDisown, METH_NOARGS, "Clears the ownership mark."},
    {"acquire", MethodAcquire, METH_NOARGS, "Sets the ownership mark."},
    {"own", MethodOwn, METH_VARARGS, "Returns the ownership mark; sets it when given a value."},
    {"append", MethodAppend, METH_O, "Links a further pointer object."},
    {"next", MethodNext, METH_NOARGS, "Returns the linked pointer object or None."},
    {"__repr__", MethodRepr, METH_NOARGS, "Returns the representation."},
    {nullptr, nullptr, 0, nullptr},
};

// Sets "this" of a fresh proxy instance, in its dictionary when it has one.
bool SetThis(PyObject* instance, PyObject* pointer_object) {
  PyObject** dictionary = _PyObject_GetDictPtr(instance);
  if (dictionary == nullptr) {
    return PyObject_SetAttr(instance, g_this_name, pointer_object) == 0;
  }
  if (*dictionary == nullptr) {
    *dictionary = PyDict_New();
    if (*dictionary == nullptr) return false;
  }
  return PyDict_SetItem(*dictionary, g_this_name, pointer_object) == 0;
}

}  // namespace

bool ReadyPointerObjectType() {
  if (g_this_name == nullptr) {
    g_this_name = PyString_InternFromString("this");
    if (g_this_name == nullptr) return false;
  }
  if (g_pointer_type.tp_name != nullptr) return true;

  g_pointer_number_methods.nb_int = ToInteger;
  g_pointer_number_methods.nb_long = ToInteger;
  g_pointer_number_methods.nb_oct = ToOctal;
  g_pointer_number_methods.nb_hex = ToHex;

  PyTypeObject& type = g_pointer_type;
  Py_REFCNT(&type) = 1;  // static: never freed
  type.tp_name = kTypeName;
  type.tp_basicsize = sizeof(PointerObject);
  type.tp_dealloc = Dealloc;
  type.tp_compare = Compare;
  type.tp_repr = Repr;
  type.tp_as_number = &g_pointer_number_methods;
  type.tp_str = Str;
  type.tp_getattro = PyObject_GenericGetAttr;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_doc = "A native pointer with its type and ownership mark.";
  type.tp_richcompare = RichCompare;
  type.tp_methods = g_pointer_methods;
  if (PyType_Ready(&type) != 0) {
    type.tp_name = nullptr;
    return false;
  }
  return true;
}

bool IsPointerObject(PyObject* object) {
  return Py_TYPE(object) == &g_pointer_type ||
         std::strcmp(Py_TYPE(object)->tp_name, kTypeName) == 0;
}

PyObject* NewPointerObject(void* pointer, TypeRecord* type, bool own) {
  PointerObject* object = PyObject_New(PointerObject, &g_pointer_type);
  if (object == nullptr) return nullptr;
  object->pointer = pointer;
  object->type = type;
  object->own = own ? kOwn : 0;
  object->next = nullptr;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* NewProxyResult(void* pointer, TypeRecord* type) {
  PyRef pointer_object(NewPointerObject(pointer, type, false));
  ProxyClassData* data = ProxyClassOf(type);
  if (!pointer_object || data == nullptr || data->klass == nullptr) {
    return pointer_object.release();
  }
  if (data->new_raw != nullptr) {
    // New-style class: klass.__new__(klass), its initialiser not run.
    PyRef instance(PyObject_Call(data->new_raw, data->new_args, nullptr));
    if (!instance || !SetThis(instance.get(), pointer_object.get())) return nullptr;
    return instance.release();
  }
  // Old-style class: a raw instance whose dictionary already holds "this".
  PyRef dictionary(PyDict_New());
  if (!dictionary || PyDict_SetItem(dictionary.get(), g_this_name, pointer_object.get()) != 0) {
    return nullptr;
  }
  return PyInstance_NewRaw(data->new_args, dictionary.get());
}

PyRef FindPointerObject(PyObject* object) {
  PyRef current = PyRef::Borrow(object);
  for (int steps = 0; current && steps < kMaxChainLength; ++steps) {
    PyObject* item = current.get();
    if (IsPointerObject(item)) return current;
    PyRef found;
    if (PyInstance_Check(item)) {
      found = PyRef::Borrow(_PyInstance_Lookup(item, g_this_name));
    } else if (PyObject** dictionary = _PyObject_GetDictPtr(item)) {
      found = PyRef::Borrow(*dictionary != nullptr ? PyDict_GetItem(*dictionary, g_this_name)
                                                   : nullptr);
    } else if (PyWeakref_CheckProxy(item)) {
      found = PyRef::Borrow(PyWeakref_GET_OBJECT(item));  // None once the referent is gone
    } else {
      found = PyRef(PyObject_GetAttr(item, g_this_name));
      if (!found) PyErr_Clear();
    }
    current = std::move(found);
  }
  return PyRef();
}

}  // namespace zarnwrap
