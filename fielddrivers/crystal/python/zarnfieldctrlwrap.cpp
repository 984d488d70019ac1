// The Python 2.7 extension module _zarnfieldctrl: its entry point
// init_zarnfieldctrl, the function table and the FIELD_HW_* constants.
// Written by hand in the manner of a SWIG 4 binding, so that proxy classes
// written for such bindings work with it and other SWIG 4 modules in the same
// interpreter share its type registry.
//
// Threads: the host's import runs init_zarnfieldctrl on a thread holding the
// interpreter lock.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_functions.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_pointer.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_signatures.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

namespace sig = signatures;

constexpr char kModuleName[] = "_zarnfieldctrl";
// The extension interface of Python 2.7 (PYTHON_API_VERSION).
constexpr int kPythonApiVersion = 1013;

// Row 1 of the table, kept for proxy modules written for Python 3. Under
// Python 2 it returns null without an exception, which the host reports as a
// SystemError.
PyObject* InstanceMethodNew(PyObject*, PyObject*) { return nullptr; }

// Table rows for functions with an argument tuple; no documentation strings.
constexpr PyMethodDef Row(const Signature& signature, PyCFunction function) {
  return {signature.function, function, METH_VARARGS, nullptr};
}

PyMethodDef g_functions[] = {
    {"SWIG_PyInstanceMethod_New", InstanceMethodNew, METH_O, nullptr},
    Row(sig::kNewZarnFieldCtrlNCA, NewZarnFieldCtrlNCA),
    Row(sig::kDeleteZarnFieldCtrlNCA, DeleteZarnFieldCtrlNCA),
    Row(sig::kGetFieldHandle, ZarnFieldCtrlNCAGetFieldHandle),
    Row(sig::kSetPortState, ZarnFieldCtrlNCASetPortState),
    Row(sig::kCheckPresence, ZarnFieldCtrlNCACheckPresence),
    Row(sig::kTest, ZarnFieldCtrlNCATest),
    Row(sig::kZarnFieldCtrlNCARegister, ZarnFieldCtrlNCARegister),
    Row(sig::kDeleteFieldBase, DeleteFieldBase),
    Row(sig::kFieldBaseDisable, FieldBaseDisable),
    Row(sig::kFieldBaseEnable, FieldBaseEnable),
    Row(sig::kFieldBaseAuto, FieldBaseAuto),
    Row(sig::kFieldBaseIdle, FieldBaseIdle),
    Row(sig::kFieldBaseShutdown, FieldBaseShutdown),
    Row(sig::kFieldBaseRegister, FieldBaseRegister),
    Row(sig::kNewCrystalField, NewCrystalField),
    Row(sig::kDeleteCrystalField, DeleteCrystalField),
    Row(sig::kCrystalFieldDisable, CrystalFieldDisable),
    Row(sig::kCrystalFieldEnable, CrystalFieldEnable),
    Row(sig::kCrystalFieldAuto, CrystalFieldAuto),
    Row(sig::kCrystalFieldIdle, CrystalFieldIdle),
    Row(sig::kCrystalFieldShutdown, CrystalFieldShutdown),
    Row(sig::kCrystalFieldRegister, CrystalFieldRegister),
    Row(sig::kNewZarnNetField, NewZarnNetField),
    Row(sig::kDeleteZarnNetField, DeleteZarnNetField),
    Row(sig::kZarnNetFieldDisable, ZarnNetFieldDisable),
    Row(sig::kZarnNetFieldEnable, ZarnNetFieldEnable),
    Row(sig::kZarnNetFieldAuto, ZarnNetFieldAuto),
    Row(sig::kZarnNetFieldIdle, ZarnNetFieldIdle),
    Row(sig::kZarnNetFieldShutdown, ZarnNetFieldShutdown),
    Row(sig::kZarnNetFieldRegister, ZarnNetFieldRegister),
    Row(sig::kGetNumFields, GetNumFieldsFunction),
    Row(sig::kOpen, OpenFunction),
    {nullptr, nullptr, 0, nullptr},
};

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
  // The module-creation call of 64-bit hosts (Py_ssize_t wider than int).
  PyObject* module = Py_InitModule4_64(kModuleName, g_functions, nullptr, nullptr,
                                       kPythonApiVersion);  // borrowed
  if (module == nullptr) return;
  PyObject* names = PyModule_GetDict(module);  // borrowed
  if (!RegisterModuleTypes()) return;
  AddConstants(names);
}
