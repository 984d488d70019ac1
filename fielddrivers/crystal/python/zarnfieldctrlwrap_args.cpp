// Argument conversion and the pattern messages.
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_args.h"

#include <climits>
#include <cstdio>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_pointer.h"

namespace zarnwrap {
namespace {

// The pointer of `type` behind `object`'s pointer object or the ones linked
// behind it; false when none of them is of `type` or a type standing for it.
bool MatchPointer(PyObject* object, TypeRecord* type, void** out, bool disown) {
  PyRef found = FindPointerObject(object);  // keeps the chain alive meanwhile
  // The step limit ends the search even if the next links form a loop.
  int steps = 0;
  for (PyObject* item = found.get(); item != nullptr && steps < kMaxChainLength; ++steps) {
    auto* candidate = reinterpret_cast<PointerObject*>(item);
    const CastRecord* cast = nullptr;
    // An exact match leaves cast null, so the pointer is passed on as stored. Otherwise a cast
    // record must exist, and its converter, if it has one, adjusts the address for the wanted
    // type.
    if (candidate->type == type || (cast = FindCast(candidate->type, type)) != nullptr) {
      void* pointer = candidate->pointer;
      if (cast != nullptr && cast->converter != nullptr) {
        int new_memory = 0;
        pointer = cast->converter(pointer, &new_memory);
      }
      *out = pointer;
      // Cleared only on the object that matched, so an argument of the wrong type keeps its
      // ownership.
      if (disown) candidate->own = 0;
      return true;
    }
    item = candidate->next;
  }
  return false;
}

}  // namespace

// Counts up to the first null entry: {"int"} gives 1, {} gives 0, and a full array stops at
// kMaxArguments.
int Signature::ArgumentCount() const {
  int count = 0;
  while (count < kMaxArguments && declared[count] != nullptr) count++;
  return count;
}

// One "O" per argument; the format takes the first ArgumentCount() of them.
constexpr char kObjectCodes[] = "OOO";
static_assert(sizeof kObjectCodes - 1 == kMaxArguments);

bool Arguments::Parse(const Signature& signature, PyObject* args) {
  // Only the address is kept for later messages, so the signature must outlive this object.
  signature_ = &signature;
  objects_.fill(nullptr);
  // e.g. "OOO:ZarnFieldCtrlNCA_SetPortState"
  char format[kMaxArguments + 1 + kMaxFunctionName + 1];
  const char* name = signature.parser_name != nullptr ? signature.parser_name : signature.function;
  const int length = std::snprintf(format, sizeof format, "%.*s:%s", signature.ArgumentCount(),
                                   kObjectCodes, name);
  // snprintf returns the length it needed, so a cut-off name is caught here. With three arguments,
  // a 63-character name needs 3 + 1 + 63 = 67 and just fits the 68 bytes.
  if (length < 0 || static_cast<size_t>(length) >= sizeof format) {
    PyErr_Format(PyExc_SystemError, "function name too long for the argument parser: '%s'", name);
    return false;
  }
  // The parser reads only as many pointers as the format has "O"s.
  return PyArg_ParseTuple(args, format, &objects_[0], &objects_[1], &objects_[2]) != 0;
}

// An example with a prefix: "invalid null reference in method 'new_ZarnFieldCtrlNCA', argument 1
// of type 'ZARN_FIELD_DEV'".
void Arguments::Fail(PyObject* exception, int position, const char* prefix) const {
  PyErr_Format(exception, "%sin method '%s', argument %d of type '%s'", prefix,
               signature_->function, position, signature_->declared[position - 1]);
}

bool Arguments::Pointer(int position, TypeRecord* type, NoneIs none, void** out, bool disown) {
  PyObject* object = Object(position);
  if (object == Py_None) {
    if (none == NoneIs::kRefused) {
      Fail(PyExc_TypeError, position);
      return false;
    }
    *out = nullptr;
    return true;
  }
  if (!MatchPointer(object, type, out, disown)) {
    Fail(PyExc_TypeError, position);
    return false;
  }
  return true;
}

bool Arguments::ValueBox(int position, TypeRecord* box_type, void** out) {
  PyObject* object = Object(position);
  // None skips the match and falls to the ValueError below, so *out is read only after a match has
  // set it.
  if (object != Py_None && !MatchPointer(object, box_type, out, false)) {
    Fail(PyExc_TypeError, position);
    return false;
  }
  if (object == Py_None || *out == nullptr) {
    Fail(PyExc_ValueError, position, "invalid null reference ");
    return false;
  }
  return true;
}

bool Arguments::Int(int position, int* out) {
  PyObject* object = Object(position);
  long long value = 0;  // Python ints and longs up to 64 bits
  // Python's bool derives from int, so True arrives here as 1. A float passes neither check and is
  // refused.
  if (PyInt_Check(object)) {
    value = PyInt_AS_LONG(object);
  } else if (PyLong_Check(object)) {
    value = PyLong_AsLongLong(object);
    // -1 is also a valid value, so only a pending exception marks a failure.
    if (value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      Fail(PyExc_TypeError, position);
      return false;
    }
  } else {
    Fail(PyExc_TypeError, position);
    return false;
  }
  // 2147483648 fits 64 bits and fails here with an OverflowError, while 2**63 has already failed
  // above with a TypeError.
  if (value < INT_MIN || value > INT_MAX) {
    Fail(PyExc_OverflowError, position);
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool Arguments::Bool(int position, bool* out) {
  const int truth = PyObject_IsTrue(Object(position));
  if (truth < 0) {
    // The exception raised by the object's own truth test is dropped, so that Fail's message
    // replaces it.
    PyErr_Clear();
    Fail(PyExc_TypeError, position);
    return false;
  }
  *out = truth != 0;
  return true;
}

}  // namespace zarnwrap
