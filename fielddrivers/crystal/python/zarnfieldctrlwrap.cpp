// The Python 2.7 extension module _zarnfieldctrl: its entry point
// init_zarnfieldctrl, the function table (joined from the binding classes'
// tables) and the FIELD_HW_* constants.
// Written by hand in the manner of a SWIG 4 binding, so that proxy classes
// written for such bindings work with it and other SWIG 4 modules in the same
// interpreter share its type registry.
//
// Threads: the host's import runs init_zarnfieldctrl on a thread holding the
// interpreter lock.
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_methods.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_pointer.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

constexpr char kModuleName[] = "_zarnfieldctrl";
// The extension interface of Python 2.7 (PYTHON_API_VERSION).
constexpr int kPythonApiVersion = 1013;

// Row 1 of the table, kept for proxy modules written for Python 3. Under
// Python 2 it returns null without an exception, which the host reports as a
// SystemError.
PyObject* InstanceMethodNew(PyObject*, PyObject*) { return nullptr; }

// The module's function table: row 1, then each binding class's rows, then
// the end marker. The host keeps pointers into it for as long as the process
// lives, so it is built once and never freed. Null with a MemoryError set
// when memory runs out.
PyMethodDef* FunctionTable() {
  static std::vector<PyMethodDef>* table = nullptr;
  if (table != nullptr) return table->data();
  const std::span<const PyMethodDef> classes[] = {
      ControllerMethods(),   FieldBaseMethods(),      CrystalFieldMethods(),
      ZarnNetFieldMethods(), ModuleFunctionMethods(),
  };
  try {
    auto built = std::make_unique<std::vector<PyMethodDef>>();
    built->push_back({"SWIG_PyInstanceMethod_New", InstanceMethodNew, METH_O, nullptr});
    for (std::span<const PyMethodDef> rows : classes) {
      built->insert(built->end(), rows.begin(), rows.end());
    }
    built->push_back({nullptr, nullptr, 0, nullptr});
    table = built.release();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  }
  return table->data();
}

struct Constant {
  const char* name;
  int value;
};

// Added in this order; the module's own code uses none of them.
constexpr Constant kConstants[] = {
    {"FIELD_HW_J2_RED", FIELD_HW_J2_RED},       {"FIELD_HW_J2_BLUE", FIELD_HW_J2_BLUE},
    {"FIELD_HW_J2_GREEN", FIELD_HW_J2_GREEN},   {"FIELD_HW_J3_RED", FIELD_HW_J3_RED},
    {"FIELD_HW_J3_BLUE", FIELD_HW_J3_BLUE},     {"FIELD_HW_J3_GREEN", FIELD_HW_J3_GREEN},
    {"FIELD_HW_A1_T1", FIELD_HW_A1_T1},         {"FIELD_HW_A1_T2", FIELD_HW_A1_T2},
    {"FIELD_HW_A1_T3", FIELD_HW_A1_T3},         {"FIELD_HW_A2_T1", FIELD_HW_A2_T1},
    {"FIELD_HW_A2_T2", FIELD_HW_A2_T2},         {"FIELD_HW_A2_T3", FIELD_HW_A2_T3},
    {"FIELD_HW_A1_ENABLE", FIELD_HW_A1_ENABLE}, {"FIELD_HW_A1_AUTO", FIELD_HW_A1_AUTO},
    {"FIELD_HW_A1_LED", FIELD_HW_A1_LED},       {"FIELD_HW_A2_ENABLE", FIELD_HW_A2_ENABLE},
    {"FIELD_HW_A2_AUTO", FIELD_HW_A2_AUTO},     {"FIELD_HW_A2_LED", FIELD_HW_A2_LED},
    {"FIELD_HW_FAIL", FIELD_HW_FAIL},           {"FIELD_HW_SUCCESS", FIELD_HW_SUCCESS},
    {"FIELD_HW_ENABLED", FIELD_HW_ENABLED},     {"FIELD_HW_DISABLED", FIELD_HW_DISABLED},
};

bool AddConstants(PyObject* names) {
  for (const Constant& constant : kConstants) {
    PyRef value(PyInt_FromLong(constant.value));
    if (!value || PyDict_SetItemString(names, constant.name, value.get()) != 0) return false;
  }
  return true;
}

}  // namespace
}  // namespace zarnwrap

// Called by the host when it imports _zarnfieldctrl. On failure the import
// fails with the exception left set here.
extern "C" __attribute__((visibility("default"))) void init_zarnfieldctrl() {
  using namespace zarnwrap;
  if (!ReadyPointerObjectType()) return;
  PyMethodDef* functions = FunctionTable();
  if (functions == nullptr) return;
  // The module-creation call of 64-bit hosts (Py_ssize_t wider than int).
  PyObject* module = Py_InitModule4_64(kModuleName, functions, nullptr, nullptr,
                                       kPythonApiVersion);  // borrowed
  if (module == nullptr) return;
  PyObject* names = PyModule_GetDict(module);  // borrowed
  if (!RegisterModuleTypes()) return;
  AddConstants(names);
}
