// The module's type records and casts, laid out for the shared registry.
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

#include <cstddef>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"

namespace zarnwrap {
namespace {

// Must equal the number of TypeId values, since Type() indexes g_types without a bounds check. A
// missing table entry would be null, and JoinRegistry reads its name unchecked.
constexpr size_t kTypeCount = 6;

// The records are not const: joining fills `casts`, and registering a proxy class fills the client
// data.
TypeRecord g_crystal_field = {"_p_CrystalField", "CrystalField *", nullptr, nullptr, nullptr, 0};
TypeRecord g_field_base = {"_p_FieldBase", "FieldBase *", nullptr, nullptr, nullptr, 0};
TypeRecord g_zarn_field_dev = {
    "_p_ZARN_FIELD_DEV", "ZARN_FIELD_DEV *", nullptr, nullptr, nullptr, 0};
TypeRecord g_controller = {
    "_p_ZarnFieldCtrlNCA", "ZarnFieldCtrlNCA *", nullptr, nullptr, nullptr, 0};
TypeRecord g_zarn_net_field = {"_p_ZarnNetField", "ZarnNetField *", nullptr, nullptr, nullptr, 0};
TypeRecord g_char = {"_p_char", "char *", nullptr, nullptr, nullptr, 0};

// Field objects given where a FieldBase is expected: their FieldBase part.
void* CrystalFieldToFieldBase(void* pointer, int*) {
  // A void pointer carries no class, so the concrete type is restored first; only then can the
  // second cast apply any base offset.
  return static_cast<FieldBase*>(static_cast<CrystalField*>(pointer));
}
void* ZarnNetFieldToFieldBase(void* pointer, int*) {
  return static_cast<FieldBase*>(static_cast<ZarnNetField*>(pointer));
}

// Per type: itself, then the types that may stand for it; a null type ends
// each list.
CastRecord g_casts_crystal_field[] = {{&g_crystal_field, nullptr, nullptr, nullptr},
                                      {nullptr, nullptr, nullptr, nullptr}};
// LinkCast prepends, so in a new registry this list is searched as ZarnNetField, CrystalField,
// FieldBase. The converters also keep ShareClientData from giving FieldBase's proxy class to the
// derived types.
CastRecord g_casts_field_base[] = {{&g_field_base, nullptr, nullptr, nullptr},
                                   {&g_crystal_field, CrystalFieldToFieldBase, nullptr, nullptr},
                                   {&g_zarn_net_field, ZarnNetFieldToFieldBase, nullptr, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr}};
CastRecord g_casts_zarn_field_dev[] = {{&g_zarn_field_dev, nullptr, nullptr, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};
CastRecord g_casts_controller[] = {{&g_controller, nullptr, nullptr, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr}};
CastRecord g_casts_zarn_net_field[] = {{&g_zarn_net_field, nullptr, nullptr, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};
CastRecord g_casts_char[] = {{&g_char, nullptr, nullptr, nullptr},
                             {nullptr, nullptr, nullptr, nullptr}};

// Index i must mean the same type here, in g_initial_casts and in TypeId. Sorting is by byte
// value, so "_p_ZARN_FIELD_DEV" precedes "_p_ZarnFieldCtrlNCA" and lowercase "_p_char" comes last.
TypeRecord* g_initial_types[kTypeCount] = {&g_crystal_field, &g_field_base,     &g_zarn_field_dev,
                                           &g_controller,    &g_zarn_net_field, &g_char};
CastRecord* g_initial_casts[kTypeCount] = {g_casts_crystal_field,  g_casts_field_base,
                                           g_casts_zarn_field_dev, g_casts_controller,
                                           g_casts_zarn_net_field, g_casts_char};
TypeRecord* g_types[kTypeCount + 1] = {};  // the records in use, then null

// Needs static storage, because the capsule and the ring keep its raw address.
RegistryModule g_module = {g_types, kTypeCount, nullptr, g_initial_types, g_initial_casts, nullptr};

}  // namespace

bool RegisterModuleTypes() { return JoinRegistry(&g_module); }

// Null until JoinRegistry has filled the table.
TypeRecord* Type(TypeId id) { return g_types[static_cast<size_t>(id)]; }

}  // namespace zarnwrap
