// The controller's functions and the two module functions, GetNumFields and
// Open.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_functions.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_ledger.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_native.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_signatures.h"
#include "fielddrivers/crystal/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

namespace sig = signatures;

// The controller at `position`; None is refused, as every call needs an object.
bool ControllerArgument(Arguments& arguments, int position, ZarnFieldCtrlNCA** out) {
  void* pointer = nullptr;
  if (!arguments.Pointer(position, Type(TypeId::kZarnFieldCtrlNCA), NoneIs::kRefused, &pointer)) {
    return false;
  }
  *out = static_cast<ZarnFieldCtrlNCA*>(pointer);
  return true;
}

// A ValueError for a handle box whose handle a new controller must not take:
// it would be closed twice, or it is closed already.
void RefuseHandle(const char* reason) {
  const Signature& signature = sig::kNewZarnFieldCtrlNCA;
  PyErr_Format(PyExc_ValueError, "%s in method '%s', argument 1 of type '%s'", reason,
               signature.function, signature.declared[0]);
}

// A controller made through this module goes into the ledger until deleted.
ZarnFieldCtrlNCA* Noted(ZarnFieldCtrlNCA* controller) {
  if (controller == nullptr) return nullptr;
  try {
    NoteController(controller);
  } catch (const std::bad_alloc&) {
    delete controller;
    PyErr_NoMemory();
    return nullptr;
  }
  return controller;
}

void DeleteController(ZarnFieldCtrlNCA* controller) {
  if (ForgetController(controller)) delete controller;
}

}  // namespace

PyObject* NewZarnFieldCtrlNCA(PyObject*, PyObject* args) {
  Arguments arguments;
  void* box = nullptr;
  if (!arguments.Parse(sig::kNewZarnFieldCtrlNCA, args) ||
      !arguments.ValueBox(1, Type(TypeId::kZarnFieldDev), &box)) {
    return nullptr;
  }
  // The value is copied out; the box keeps its own ownership mark.
  const ZARN_FIELD_DEV handle = *static_cast<ZARN_FIELD_DEV*>(box);
  if (handle != nullptr) {
    // Every open handle belongs to a live controller, which closes it when
    // deleted: a second owner would close it again, and a handle no live
    // controller holds has been closed already.
    if (HandleHeld(handle)) {
      RefuseHandle("device handle held by another controller");
    } else {
      RefuseHandle("device handle already closed");
    }
    return nullptr;
  }
  ZarnFieldCtrlNCA* controller = Noted(MakeNative<ZarnFieldCtrlNCA>(handle));
  if (controller == nullptr) return nullptr;
  PyObject* result = NewPointerObject(controller, Type(TypeId::kZarnFieldCtrlNCA), true);
  if (result == nullptr) DeleteController(controller);
  return result;
}

PyObject* DeleteZarnFieldCtrlNCA(PyObject*, PyObject* args) {
  Arguments arguments;
  void* pointer = nullptr;
  if (!arguments.Parse(sig::kDeleteZarnFieldCtrlNCA, args) ||
      !arguments.Pointer(1, Type(TypeId::kZarnFieldCtrlNCA), NoneIs::kNull, &pointer,
                         /*disown=*/true)) {
    return nullptr;
  }
  // A controller deleted before is no longer in the ledger and is left alone.
  if (pointer != nullptr) DeleteController(static_cast<ZarnFieldCtrlNCA*>(pointer));
  return NoneResult();
}

PyObject* ZarnFieldCtrlNCAGetFieldHandle(PyObject*, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  if (!arguments.Parse(sig::kGetFieldHandle, args) ||
      !ControllerArgument(arguments, 1, &controller)) {
    return nullptr;
  }
  // A separately allocated copy of the handle value; releasing the box only
  // reports it (no destructor is registered for the box type).
  return OwningResult(MakeNative<ZARN_FIELD_DEV>(controller->GetFieldHandle()),
                      Type(TypeId::kZarnFieldDev));
}

PyObject* ZarnFieldCtrlNCASetPortState(PyObject*, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  int port = 0;
  bool state = false;
  if (!arguments.Parse(sig::kSetPortState, args) ||
      !ControllerArgument(arguments, 1, &controller) || !arguments.Int(2, &port) ||
      !arguments.Bool(3, &state)) {
    return nullptr;
  }
  return PyInt_FromLong(controller->SetPortState(port, state));
}

PyObject* ZarnFieldCtrlNCACheckPresence(PyObject*, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  if (!arguments.Parse(sig::kCheckPresence, args) ||
      !ControllerArgument(arguments, 1, &controller)) {
    return nullptr;
  }
  return PyBool_FromLong(controller->CheckPresence());
}

PyObject* ZarnFieldCtrlNCATest(PyObject*, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  bool on = false;
  if (!arguments.Parse(sig::kTest, args) || !ControllerArgument(arguments, 1, &controller) ||
      !arguments.Bool(2, &on)) {
    return nullptr;
  }
  controller->Test(on);
  return NoneResult();
}

PyObject* ZarnFieldCtrlNCARegister(PyObject*, PyObject* args) {
  return RegisterFunction(sig::kZarnFieldCtrlNCARegister, Type(TypeId::kZarnFieldCtrlNCA), args);
}

PyObject* GetNumFieldsFunction(PyObject*, PyObject* args) {
  Arguments arguments;
  if (!arguments.Parse(sig::kGetNumFields, args)) return nullptr;
  return PyInt_FromLong(GetNumFields());
}

PyObject* OpenFunction(PyObject*, PyObject* args) {
  Arguments arguments;
  int index = 0;
  if (!arguments.Parse(sig::kOpen, args) || !arguments.Int(1, &index)) return nullptr;
  ZarnFieldCtrlNCA* controller = Open(index);
  if (controller == nullptr) return NoneResult();
  if (Noted(controller) == nullptr) return nullptr;
  // Not owning: the host deletes the controller explicitly, or sets the mark.
  PyObject* result = NewProxyResult(controller, Type(TypeId::kZarnFieldCtrlNCA));
  // Unreachable from Python, the controller would keep the bridge claimed.
  if (result == nullptr) DeleteController(controller);
  return result;
}

}  // namespace zarnwrap
