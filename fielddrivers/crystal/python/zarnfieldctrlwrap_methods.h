// The module's function table, built from one table of Method rows per
// binding class. A row names its function once: its Signature (the name
// Python sees, the declared argument types) and the body that runs for it.
// The C function the host calls and the table entry are generated from the
// row, so adding a function is adding a row.
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_args.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_native.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {

// The code behind one function: it gets its own row's signature and the
// argument tuple, and returns a new reference, or null with a Python
// exception set.
using MethodBody = PyObject* (*)(const Signature& signature, PyObject* args);

struct Method {
  Signature signature;
  MethodBody body;
};

namespace method_table_internal {

// The function the host calls for row I of kTable (the module is unused).
template <const auto& kTable, std::size_t I>
PyObject* CallRow(PyObject*, PyObject* args) {
  return kTable[I].body(kTable[I].signature, args);
}

// Table entries take an argument tuple and have no documentation strings.
template <const auto& kTable, std::size_t... I>
constexpr std::array<PyMethodDef, sizeof...(I)> Entries(std::index_sequence<I...>) {
  return {{{kTable[I].signature.function, &CallRow<kTable, I>, METH_VARARGS, nullptr}...}};
}

// Registration functions: records the one argument as the proxy class of
// kType and returns None.
template <TypeId kType>
PyObject* RegisterBody(const Signature& signature, PyObject* args) {
  return RegisterFunction(signature, Type(kType), args);
}

}  // namespace method_table_internal

// The module-table entries of kTable (a constexpr array of Method), in its
// order.
template <const auto& kTable>
constexpr auto MethodEntries() {
  return method_table_internal::Entries<kTable>(std::make_index_sequence<std::size(kTable)>());
}

// The row of a class's registration function, e.g. "FieldBase_swigregister";
// the host parser names every one of them "swigregister".
template <TypeId kType>
constexpr Method RegisterRow(const char* function) {
  return {{function, {"proxy class"}, "swigregister"}, &method_table_internal::RegisterBody<kType>};
}

// Each binding class's entries, in the order of the module's table.
std::span<const PyMethodDef> ControllerMethods();  // ZarnFieldCtrlNCA
std::span<const PyMethodDef> FieldBaseMethods();
std::span<const PyMethodDef> CrystalFieldMethods();
std::span<const PyMethodDef> ZarnNetFieldMethods();
std::span<const PyMethodDef> ModuleFunctionMethods();  // GetNumFields and Open

}  // namespace zarnwrap
