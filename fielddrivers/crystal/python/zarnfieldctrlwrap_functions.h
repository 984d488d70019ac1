// The module's functions, in the order of its table. Each takes the module
// (unused) and its argument tuple, and returns a new reference, or null with
// a Python exception set.
//
// Threads: host threads holding the interpreter lock; none releases it, so
// calls into the module never overlap.
#pragma once

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"

namespace zarnwrap {

// Controller (zarnfieldctrlwrap_controller.cpp).
PyObject* NewZarnFieldCtrlNCA(PyObject* module, PyObject* args);
PyObject* DeleteZarnFieldCtrlNCA(PyObject* module, PyObject* args);
PyObject* ZarnFieldCtrlNCAGetFieldHandle(PyObject* module, PyObject* args);
PyObject* ZarnFieldCtrlNCASetPortState(PyObject* module, PyObject* args);
PyObject* ZarnFieldCtrlNCACheckPresence(PyObject* module, PyObject* args);
PyObject* ZarnFieldCtrlNCATest(PyObject* module, PyObject* args);
PyObject* ZarnFieldCtrlNCARegister(PyObject* module, PyObject* args);
PyObject* GetNumFieldsFunction(PyObject* module, PyObject* args);
PyObject* OpenFunction(PyObject* module, PyObject* args);

// Fields (zarnfieldctrlwrap_fields.cpp).
PyObject* DeleteFieldBase(PyObject* module, PyObject* args);
PyObject* FieldBaseDisable(PyObject* module, PyObject* args);
PyObject* FieldBaseEnable(PyObject* module, PyObject* args);
PyObject* FieldBaseAuto(PyObject* module, PyObject* args);
PyObject* FieldBaseIdle(PyObject* module, PyObject* args);
PyObject* FieldBaseShutdown(PyObject* module, PyObject* args);
PyObject* FieldBaseRegister(PyObject* module, PyObject* args);
PyObject* NewCrystalField(PyObject* module, PyObject* args);
PyObject* DeleteCrystalField(PyObject* module, PyObject* args);
PyObject* CrystalFieldDisable(PyObject* module, PyObject* args);
PyObject* CrystalFieldEnable(PyObject* module, PyObject* args);
PyObject* CrystalFieldAuto(PyObject* module, PyObject* args);
PyObject* CrystalFieldIdle(PyObject* module, PyObject* args);
PyObject* CrystalFieldShutdown(PyObject* module, PyObject* args);
PyObject* CrystalFieldRegister(PyObject* module, PyObject* args);
PyObject* NewZarnNetField(PyObject* module, PyObject* args);
PyObject* DeleteZarnNetField(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldDisable(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldEnable(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldAuto(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldIdle(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldShutdown(PyObject* module, PyObject* args);
PyObject* ZarnNetFieldRegister(PyObject* module, PyObject* args);

}  // namespace zarnwrap
