// The field classes' functions and their tables: constructors, delete
// functions, the five operations of each class (always dispatched through the
// object's virtual table) and the registration functions.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_methods.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_native.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

namespace zarnwrap {
namespace {

// The type record each field class is shown to Python as.
template <typename Field>
constexpr TypeId kTypeOf = TypeId::kFieldBase;
template <>
constexpr TypeId kTypeOf<CrystalField> = TypeId::kCrystalField;
template <>
constexpr TypeId kTypeOf<ZarnNetField> = TypeId::kZarnNetField;

// new_CrystalField and new_ZarnNetField: a field on the controller given.
// A CrystalField only prints through its controller, so None gives one on a
// null controller; a ZarnNetField needs the controller's device.
template <typename Field, NoneIs kNone>
PyObject* NewField(const Signature& signature, PyObject* args) {
  constexpr TypeId field_type = kTypeOf<Field>;
  Arguments arguments;
  void* controller = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.Pointer(1, Type(TypeId::kZarnFieldCtrlNCA), kNone, &controller)) {
    return nullptr;
  }
  return NativeResult(MakeNative<Field>(static_cast<ZarnFieldCtrlNCA*>(controller)), field_type);
}

// delete_CrystalField and delete_ZarnNetField: clears the ownership mark so
// that Python's release deletes nothing more, then deletes the field as its
// own class (unless it was deleted before). None does nothing.
template <typename Field>
PyObject* DeleteField(const Signature& signature, PyObject* args) {
  constexpr TypeId field_type = kTypeOf<Field>;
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
template <typename Field, void (Field::*kOperation)()>
PyObject* FieldOperation(const Signature& signature, PyObject* args) {
  Arguments arguments;
  void* field = nullptr;
  if (!arguments.Parse(signature, args) ||
      !arguments.Pointer(1, Type(kTypeOf<Field>), NoneIs::kRefused, &field)) {
    return nullptr;
  }
  (static_cast<Field*>(field)->*kOperation)();
  return NoneResult();
}

// FieldBase has no virtual destructor, so a field is never deleted through
// it: the ledger tells which field the FieldBase part belongs to, and the
// field is deleted as that class. A field deleted before (or not made by this
// module) is left alone. The ownership mark is cleared either way.
PyObject* DeleteFieldBase(const Signature& signature, PyObject* args) {
  Arguments arguments;
  void* pointer = nullptr;
  if (!arguments.Parse(signature, args) ||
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

constexpr char kController[] = "ZarnFieldCtrlNCA *";
constexpr char kFieldBase[] = "FieldBase *";
constexpr char kCrystalField[] = "CrystalField *";
constexpr char kZarnNetField[] = "ZarnNetField *";

constexpr Method kFieldBaseTable[] = {
    {{"delete_FieldBase", {kFieldBase}}, DeleteFieldBase},
    {{"FieldBase_Disable", {kFieldBase}}, FieldOperation<FieldBase, &FieldBase::Disable>},
    {{"FieldBase_Enable", {kFieldBase}}, FieldOperation<FieldBase, &FieldBase::Enable>},
    {{"FieldBase_Auto", {kFieldBase}}, FieldOperation<FieldBase, &FieldBase::Auto>},
    {{"FieldBase_Idle", {kFieldBase}}, FieldOperation<FieldBase, &FieldBase::Idle>},
    {{"FieldBase_Shutdown", {kFieldBase}}, FieldOperation<FieldBase, &FieldBase::Shutdown>},
    RegisterRow<TypeId::kFieldBase>("FieldBase_swigregister"),
};

constexpr Method kCrystalFieldTable[] = {
    {{"new_CrystalField", {kController}}, NewField<CrystalField, NoneIs::kNull>},
    {{"delete_CrystalField", {kCrystalField}}, DeleteField<CrystalField>},
    {{"CrystalField_Disable", {kCrystalField}},
     FieldOperation<CrystalField, &CrystalField::Disable>},
    {{"CrystalField_Enable", {kCrystalField}}, FieldOperation<CrystalField, &CrystalField::Enable>},
    {{"CrystalField_Auto", {kCrystalField}}, FieldOperation<CrystalField, &CrystalField::Auto>},
    {{"CrystalField_Idle", {kCrystalField}}, FieldOperation<CrystalField, &CrystalField::Idle>},
    {{"CrystalField_Shutdown", {kCrystalField}},
     FieldOperation<CrystalField, &CrystalField::Shutdown>},
    RegisterRow<TypeId::kCrystalField>("CrystalField_swigregister"),
};

constexpr Method kZarnNetFieldTable[] = {
    {{"new_ZarnNetField", {kController}}, NewField<ZarnNetField, NoneIs::kRefused>},
    {{"delete_ZarnNetField", {kZarnNetField}}, DeleteField<ZarnNetField>},
    {{"ZarnNetField_Disable", {kZarnNetField}},
     FieldOperation<ZarnNetField, &ZarnNetField::Disable>},
    {{"ZarnNetField_Enable", {kZarnNetField}}, FieldOperation<ZarnNetField, &ZarnNetField::Enable>},
    {{"ZarnNetField_Auto", {kZarnNetField}}, FieldOperation<ZarnNetField, &ZarnNetField::Auto>},
    {{"ZarnNetField_Idle", {kZarnNetField}}, FieldOperation<ZarnNetField, &ZarnNetField::Idle>},
    {{"ZarnNetField_Shutdown", {kZarnNetField}},
     FieldOperation<ZarnNetField, &ZarnNetField::Shutdown>},
    RegisterRow<TypeId::kZarnNetField>("ZarnNetField_swigregister"),
};

constexpr auto kFieldBaseEntries = MethodEntries<kFieldBaseTable>();
constexpr auto kCrystalFieldEntries = MethodEntries<kCrystalFieldTable>();
constexpr auto kZarnNetFieldEntries = MethodEntries<kZarnNetFieldTable>();

}  // namespace

std::span<const PyMethodDef> FieldBaseMethods() { return kFieldBaseEntries; }
std::span<const PyMethodDef> CrystalFieldMethods() { return kCrystalFieldEntries; }
std::span<const PyMethodDef> ZarnNetFieldMethods() { return kZarnNetFieldEntries; }

}  // namespace zarnwrap
