// The field objects' functions: constructors, delete functions, the five
// operations of each class (always dispatched through the object's virtual
// table) and the registration functions.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_functions.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_native.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_signatures.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

namespace sig = signatures;

// new_CrystalField and new_ZarnNetField: a field on the controller given.
// A CrystalField only prints through its controller, so None gives one on a
// null controller; a ZarnNetField needs the controller's device.
template <typename Field>
PyObject* NewField(const Signature& signature, TypeId field_type, NoneIs none, PyObject* args) {
  Arguments arguments;
  void* controller = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.Pointer(1, Type(TypeId::kZarnFieldCtrlNCA), none, &controller)) {
    return nullptr;
  }
  return NativeResult(MakeNative<Field>(static_cast<ZarnFieldCtrlNCA*>(controller)), field_type);
}

// delete_CrystalField and delete_ZarnNetField: clears the ownership mark so
// that Python's release deletes nothing more, then deletes the field as its
// own class (unless it was deleted before). None does nothing.
template <typename Field>
PyObject* DeleteField(const Signature& signature, TypeId field_type, PyObject* args) {
  Arguments arguments;
  void* field = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.Pointer(1, Type(field_type), NoneIs::kNull, &field, /*disown=*/true)) {
    return nullptr;
  }
  DeleteLive(static_cast<Field*>(field), field_type);
  return NoneResult();
}

// One of the five operations. The member pointer names a virtual operation,
// so the call runs the object's own implementation whatever `Field` is.
// None is refused: there is no object to run it on.
template <const Signature& kSignature, TypeId kFieldType, typename Field,
          void (Field::*kOperation)()>
PyObject* FieldOperation(PyObject*, PyObject* args) {
  Arguments arguments;
  void* field = nullptr;
  if (!arguments.Parse(kSignature, args) ||
      !arguments.Pointer(1, Type(kFieldType), NoneIs::kRefused, &field)) {
    return nullptr;
  }
  (static_cast<Field*>(field)->*kOperation)();
  return NoneResult();
}

}  // namespace

// FieldBase has no virtual destructor, so a field is never deleted through
// it: the ledger tells which field the FieldBase part belongs to, and the
// field is deleted as that class. A field deleted before (or not made by this
// module) is left alone. The ownership mark is cleared either way.
PyObject* DeleteFieldBase(PyObject*, PyObject* args) {
  Arguments arguments;
  void* pointer = nullptr;
  if (!arguments.Parse(sig::kDeleteFieldBase, args) ||
      !arguments.Pointer(1, Type(TypeId::kFieldBase), NoneIs::kNull, &pointer,
                         /*disown=*/true)) {
    return nullptr;
  }
  LiveField field{};
  if (pointer != nullptr && ForgetFieldByBase(static_cast<FieldBase*>(pointer), &field)) {
    if (field.type == TypeId::kZarnNetField) {
      DeleteNative(static_cast<ZarnNetField*>(field.object));
    } else {
      DeleteNative(static_cast<CrystalField*>(field.object));
    }
  }
  return NoneResult();
}

PyObject* FieldBaseDisable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kFieldBaseDisable, TypeId::kFieldBase, FieldBase, &FieldBase::Disable>(
      module, args);
}
PyObject* FieldBaseEnable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kFieldBaseEnable, TypeId::kFieldBase, FieldBase, &FieldBase::Enable>(
      module, args);
}
PyObject* FieldBaseAuto(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kFieldBaseAuto, TypeId::kFieldBase, FieldBase, &FieldBase::Auto>(
      module, args);
}
PyObject* FieldBaseIdle(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kFieldBaseIdle, TypeId::kFieldBase, FieldBase, &FieldBase::Idle>(
      module, args);
}
PyObject* FieldBaseShutdown(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kFieldBaseShutdown, TypeId::kFieldBase, FieldBase,
                        &FieldBase::Shutdown>(module, args);
}
PyObject* FieldBaseRegister(PyObject*, PyObject* args) {
  return RegisterFunction(sig::kFieldBaseRegister, Type(TypeId::kFieldBase), args);
}

PyObject* NewCrystalField(PyObject*, PyObject* args) {
  return NewField<CrystalField>(sig::kNewCrystalField, TypeId::kCrystalField, NoneIs::kNull, args);
}
PyObject* DeleteCrystalField(PyObject*, PyObject* args) {
  return DeleteField<CrystalField>(sig::kDeleteCrystalField, TypeId::kCrystalField, args);
}
PyObject* CrystalFieldDisable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kCrystalFieldDisable, TypeId::kCrystalField, CrystalField,
                        &CrystalField::Disable>(module, args);
}
PyObject* CrystalFieldEnable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kCrystalFieldEnable, TypeId::kCrystalField, CrystalField,
                        &CrystalField::Enable>(module, args);
}
PyObject* CrystalFieldAuto(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kCrystalFieldAuto, TypeId::kCrystalField, CrystalField,
                        &CrystalField::Auto>(module, args);
}
PyObject* CrystalFieldIdle(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kCrystalFieldIdle, TypeId::kCrystalField, CrystalField,
                        &CrystalField::Idle>(module, args);
}
PyObject* CrystalFieldShutdown(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kCrystalFieldShutdown, TypeId::kCrystalField, CrystalField,
                        &CrystalField::Shutdown>(module, args);
}
PyObject* CrystalFieldRegister(PyObject*, PyObject* args) {
  return RegisterFunction(sig::kCrystalFieldRegister, Type(TypeId::kCrystalField), args);
}

PyObject* NewZarnNetField(PyObject*, PyObject* args) {
  return NewField<ZarnNetField>(sig::kNewZarnNetField, TypeId::kZarnNetField, NoneIs::kRefused,
                               args);
}
PyObject* DeleteZarnNetField(PyObject*, PyObject* args) {
  return DeleteField<ZarnNetField>(sig::kDeleteZarnNetField, TypeId::kZarnNetField, args);
}
PyObject* ZarnNetFieldDisable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kZarnNetFieldDisable, TypeId::kZarnNetField, ZarnNetField,
                        &ZarnNetField::Disable>(module, args);
}
PyObject* ZarnNetFieldEnable(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kZarnNetFieldEnable, TypeId::kZarnNetField, ZarnNetField,
                        &ZarnNetField::Enable>(module, args);
}
PyObject* ZarnNetFieldAuto(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kZarnNetFieldAuto, TypeId::kZarnNetField, ZarnNetField,
                        &ZarnNetField::Auto>(module, args);
}
PyObject* ZarnNetFieldIdle(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kZarnNetFieldIdle, TypeId::kZarnNetField, ZarnNetField,
                        &ZarnNetField::Idle>(module, args);
}
PyObject* ZarnNetFieldShutdown(PyObject* module, PyObject* args) {
  return FieldOperation<sig::kZarnNetFieldShutdown, TypeId::kZarnNetField, ZarnNetField,
                        &ZarnNetField::Shutdown>(module, args);
}
PyObject* ZarnNetFieldRegister(PyObject*, PyObject* args) {
  return RegisterFunction(sig::kZarnNetFieldRegister, Type(TypeId::kZarnNetField), args);
}

}  // namespace zarnwrap
