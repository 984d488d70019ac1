// Argument conversion for the module's functions. Every function has one
// Signature: its name and the declared type of each argument. It drives the
// host parser's format, the conversion and the error messages, which all take
// the form
//   "in method 'FieldBase_Disable', argument 1 of type 'FieldBase *'".
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include <array>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_registry.h"

namespace zarnwrap {

inline constexpr int kMaxArguments = 3;
// The longest name the host parser's format is built for.
inline constexpr int kMaxFunctionName = 63;

struct Signature {
  const char* function;  // the name in messages, e.g. "FieldBase_Disable"
  std::array<const char*, kMaxArguments> declared;  // e.g. "FieldBase *", "int", "bool"
  // The name in the host parser's messages when it is not `function`.
  const char* parser_name = nullptr;

  // The number of arguments: the declared types given.
  int ArgumentCount() const;
};

// What a pointer argument accepts besides a pointer object of its type.
enum class NoneIs {
  kNull,     // None gives a null pointer
  kRefused,  // None fails with a TypeError (the native call needs an object)
};

// The arguments of one call. Every method returns false with a Python
// exception set when the argument does not convert; positions count from 1.
class Arguments {
 public:
  // Unpacks `args` with the host parser (format "O" per argument, then
  // ":name"); its TypeError on a wrong count.
  [[nodiscard]] bool Parse(const Signature& signature, PyObject* args);

  // The argument at `position` as given (borrowed).
  PyObject* Object(int position) const { return objects_[position - 1]; }

  // A pointer argument of `type`, or of a type its record accepts in its
  // place, converted to `type`. With `disown` the ownership mark of the
  // matching pointer object is cleared.
  [[nodiscard]] bool Pointer(int position, TypeRecord* type, NoneIs none, void** out,
                             bool disown = false);

  // A value argument held in a box of `box_type`: the box's pointer, never
  // null. None or an empty box fail with a ValueError "invalid null reference ...".
  [[nodiscard]] bool ValueBox(int position, TypeRecord* box_type, void** out);

  // An 'int': Python int or bool taken as is, long if it fits 64 bits
  // (TypeError otherwise); outside the 32-bit range an OverflowError.
  [[nodiscard]] bool Int(int position, int* out);

  // A 'bool': the argument's truth value; a TypeError when the test raises.
  [[nodiscard]] bool Bool(int position, bool* out);

 private:
  // Sets `exception` with the pattern message for the argument at `position`.
  void Fail(PyObject* exception, int position, const char* prefix = "") const;

  const Signature* signature_ = nullptr;
  std::array<PyObject*, kMaxArguments> objects_{};  // borrowed from the argument tuple
};

}  // namespace zarnwrap
