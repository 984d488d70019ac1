// The controller's functions and the two module functions, GetNumFields and
// Open: their bodies and their tables.
#include <new>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_ledger.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_methods.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_native.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

// The controller at `position`. None is refused where the call needs the
// controller's device, and a null controller elsewhere.
bool ControllerArgument(Arguments& arguments, int position, NoneIs none, ZarnFieldCtrlNCA** out) {
  void* pointer = nullptr;
  if (!arguments.Pointer(position, Type(TypeId::kZarnFieldCtrlNCA), none, &pointer)) {
    return false;
  }
  *out = static_cast<ZarnFieldCtrlNCA*>(pointer);
  return true;
}

// A ValueError for a handle box whose handle is closed already.
void RefuseClosedHandle(const Signature& signature) {
  PyErr_Format(PyExc_ValueError,
               "device handle already closed in method '%s', argument 1 of type '%s'",
               signature.function, signature.declared[0]);
}

// A controller sharing the handle of `holder`, or null with a MemoryError.
ZarnFieldCtrlNCA* ShareHandle(const ZarnFieldCtrlNCA& holder) {
  try {
    return ZarnFieldCtrlNCA::SharingHandleOf(holder);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  }
}

PyObject* NewController(const Signature& signature, PyObject* args) {
  Arguments arguments;
  void* box = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.ValueBox(1, Type(TypeId::kZarnFieldDev), &box)) {
    return nullptr;
  }
  // The value is copied out; the box keeps its own ownership mark.
  const ZARN_FIELD_DEV handle = *static_cast<ZARN_FIELD_DEV*>(box);
  if (handle != nullptr) {
    // Every open handle belongs to a live controller. The new controller
    // shares it, so it is closed once, by the last of them; a handle that no
    // live controller holds has been closed already.
    ZarnFieldCtrlNCA* holder = HandleHolder(handle);
    if (holder == nullptr) {
      RefuseClosedHandle(signature);
      return nullptr;
    }
    return NativeResult(ShareHandle(*holder), TypeId::kZarnFieldCtrlNCA);
  }
  // A box holding no handle: a controller without a device.
  return NativeResult(MakeNative<ZarnFieldCtrlNCA>(nullptr), TypeId::kZarnFieldCtrlNCA);
}

PyObject* DeleteController(const Signature& signature, PyObject* args) {
  Arguments arguments;
  void* pointer = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.Pointer(1, Type(TypeId::kZarnFieldCtrlNCA), NoneIs::kNull, &pointer,
                         /*disown=*/true)) {
    return nullptr;
  }
  DeleteLive(static_cast<ZarnFieldCtrlNCA*>(pointer), TypeId::kZarnFieldCtrlNCA);
  return NoneResult();
}

PyObject* GetFieldHandle(const Signature& signature, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  if (!arguments.Parse(signature, args) ||
      !ControllerArgument(arguments, 1, NoneIs::kRefused, &controller)) {
    return nullptr;
  }
  // A separately allocated copy of the handle value. No destructor is
  // registered for the box type: releasing the box only reports the leak.
  auto* box = MakeNative<ZARN_FIELD_DEV>(controller->GetFieldHandle());
  if (box == nullptr) return nullptr;
  PyObject* result = NewPointerObject(box, Type(TypeId::kZarnFieldDev), true);
  if (result == nullptr) delete box;
  return result;
}

PyObject* SetPortState(const Signature& signature, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  int port = 0;
  bool state = false;
  if (!arguments.Parse(signature, args) ||
      !ControllerArgument(arguments, 1, NoneIs::kNull, &controller) || !arguments.Int(2, &port) ||
      !arguments.Bool(3, &state)) {
    return nullptr;
  }
  return PyInt_FromLong(ZarnFieldCtrlNCA::SetPortStateOf(controller, port, state));
}

PyObject* CheckPresence(const Signature& signature, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  if (!arguments.Parse(signature, args) ||
      !ControllerArgument(arguments, 1, NoneIs::kRefused, &controller)) {
    return nullptr;
  }
  return PyBool_FromLong(controller->CheckPresence());
}

PyObject* TestLines(const Signature& signature, PyObject* args) {
  Arguments arguments;
  ZarnFieldCtrlNCA* controller = nullptr;
  bool on = false;
  if (!arguments.Parse(signature, args) ||
      !ControllerArgument(arguments, 1, NoneIs::kNull, &controller) || !arguments.Bool(2, &on)) {
    return nullptr;
  }
  ZarnFieldCtrlNCA::TestOf(controller, on);
  return NoneResult();
}

PyObject* CountFields(const Signature& signature, PyObject* args) {
  Arguments arguments;
  if (!arguments.Parse(signature, args)) return nullptr;
  return PyInt_FromLong(GetNumFields());
}

PyObject* OpenController(const Signature& signature, PyObject* args) {
  Arguments arguments;
  int index = 0;
  if (!arguments.Parse(signature, args) || !arguments.Int(1, &index)) return nullptr;
  ZarnFieldCtrlNCA* controller = Open(index);
  if (controller == nullptr) return NoneResult();
  // Not owning: the host deletes the controller explicitly, or sets the mark.
  // Should wrapping fail, the controller is deleted rather than left holding
  // the bridge where Python cannot reach it.
  return NativeResult(controller, TypeId::kZarnFieldCtrlNCA, /*proxy_result=*/true);
}

constexpr char kController[] = "ZarnFieldCtrlNCA *";

constexpr Method kControllerTable[] = {
    {{"new_ZarnFieldCtrlNCA", {"ZARN_FIELD_DEV"}}, NewController},
    {{"delete_ZarnFieldCtrlNCA", {kController}}, DeleteController},
    {{"ZarnFieldCtrlNCA_GetFieldHandle", {kController}}, GetFieldHandle},
    {{"ZarnFieldCtrlNCA_SetPortState", {kController, "int", "bool"}}, SetPortState},
    {{"ZarnFieldCtrlNCA_CheckPresence", {kController}}, CheckPresence},
    {{"ZarnFieldCtrlNCA_Test", {kController, "bool"}}, TestLines},
    RegisterRow<TypeId::kZarnFieldCtrlNCA>("ZarnFieldCtrlNCA_swigregister"),
};
constexpr auto kControllerEntries = MethodEntries<kControllerTable>();

constexpr Method kModuleFunctionTable[] = {
    {{"GetNumFields", {}}, CountFields},
    {{"Open", {"int"}}, OpenController},
};
constexpr auto kModuleFunctionEntries = MethodEntries<kModuleFunctionTable>();

}  // namespace

std::span<const PyMethodDef> ControllerMethods() { return kControllerEntries; }
std::span<const PyMethodDef> ModuleFunctionMethods() { return kModuleFunctionEntries; }

}  // namespace zarnwrap
