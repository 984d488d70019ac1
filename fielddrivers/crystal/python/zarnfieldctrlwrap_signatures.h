// The module's function table, one Signature per function: the name Python
// sees (also used in messages), the host parser's format, and the declared
// type of each argument as the error messages name it. Listed in the order of
// the module's table; row 1, SWIG_PyInstanceMethod_New, takes its one object
// directly and has no row here.
#pragma once

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_args.h"

namespace zarnwrap::signatures {

// Controller (rows 2 to 8).
inline constexpr Signature kNewZarnFieldCtrlNCA{
    "new_ZarnFieldCtrlNCA", "O:new_ZarnFieldCtrlNCA", {"ZARN_FIELD_DEV"}};
// The declared text is for messages; the type check uses the record that DeleteZarnFieldCtrlNCA
// passes beside it. None passes that check as a null pointer, so the call deletes nothing and
// returns None.
inline constexpr Signature kDeleteZarnFieldCtrlNCA{
    "delete_ZarnFieldCtrlNCA", "O:delete_ZarnFieldCtrlNCA", {"ZarnFieldCtrlNCA *"}};
// Unlike the delete call, this one refuses None, because the function goes on to call the
// controller it is given.
inline constexpr Signature kGetFieldHandle{
    "ZarnFieldCtrlNCA_GetFieldHandle", "O:ZarnFieldCtrlNCA_GetFieldHandle", {"ZarnFieldCtrlNCA *"}};
// One O per declared entry: the parser hands each object over unconverted, and the function then
// reads position 1 as the controller, 2 as an int and 3 as a bool. Positions count from 1 but
// `declared` from 0, so position 3 is declared[2]. An argument added to the format needs its entry
// there too.
inline constexpr Signature kSetPortState{"ZarnFieldCtrlNCA_SetPortState",
                                         "OOO:ZarnFieldCtrlNCA_SetPortState",
                                         {"ZarnFieldCtrlNCA *", "int", "bool"}};
inline constexpr Signature kCheckPresence{
    "ZarnFieldCtrlNCA_CheckPresence", "O:ZarnFieldCtrlNCA_CheckPresence", {"ZarnFieldCtrlNCA *"}};
inline constexpr Signature kTest{
    "ZarnFieldCtrlNCA_Test", "OO:ZarnFieldCtrlNCA_Test", {"ZarnFieldCtrlNCA *", "bool"}};
// The text after the colon is the name the parser puts in its own argument-count errors, so those
// say swigregister() while `function` keeps the full name. The declared text describes a Python
// class, not a native type; ZarnFieldCtrlNCARegister supplies the type record separately.
inline constexpr Signature kZarnFieldCtrlNCARegister{
    "ZarnFieldCtrlNCA_swigregister", "O:swigregister", {"proxy class"}};

// FieldBase (rows 9 to 15).
inline constexpr Signature kDeleteFieldBase{
    "delete_FieldBase", "O:delete_FieldBase", {"FieldBase *"}};
inline constexpr Signature kFieldBaseDisable{
    "FieldBase_Disable", "O:FieldBase_Disable", {"FieldBase *"}};
inline constexpr Signature kFieldBaseEnable{
    "FieldBase_Enable", "O:FieldBase_Enable", {"FieldBase *"}};
inline constexpr Signature kFieldBaseAuto{"FieldBase_Auto", "O:FieldBase_Auto", {"FieldBase *"}};
inline constexpr Signature kFieldBaseIdle{"FieldBase_Idle", "O:FieldBase_Idle", {"FieldBase *"}};
inline constexpr Signature kFieldBaseShutdown{
    "FieldBase_Shutdown", "O:FieldBase_Shutdown", {"FieldBase *"}};
// This group registers a proxy class although it has no constructor row: seven rows, 9 to 15,
// against eight for each concrete field.
inline constexpr Signature kFieldBaseRegister{
    "FieldBase_swigregister", "O:swigregister", {"proxy class"}};

// CrystalField (rows 16 to 23).
inline constexpr Signature kNewCrystalField{
    "new_CrystalField", "O:new_CrystalField", {"ZarnFieldCtrlNCA *"}};
// From here on the group's argument is the field itself; only the constructor above takes the
// controller.
inline constexpr Signature kDeleteCrystalField{
    "delete_CrystalField", "O:delete_CrystalField", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldDisable{
    "CrystalField_Disable", "O:CrystalField_Disable", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldEnable{
    "CrystalField_Enable", "O:CrystalField_Enable", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldAuto{
    "CrystalField_Auto", "O:CrystalField_Auto", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldIdle{
    "CrystalField_Idle", "O:CrystalField_Idle", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldShutdown{
    "CrystalField_Shutdown", "O:CrystalField_Shutdown", {"CrystalField *"}};
inline constexpr Signature kCrystalFieldRegister{
    "CrystalField_swigregister", "O:swigregister", {"proxy class"}};

// ZarnNetField (rows 24 to 31).
inline constexpr Signature kNewZarnNetField{
    "new_ZarnNetField", "O:new_ZarnNetField", {"ZarnFieldCtrlNCA *"}};
inline constexpr Signature kDeleteZarnNetField{
    "delete_ZarnNetField", "O:delete_ZarnNetField", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldDisable{
    "ZarnNetField_Disable", "O:ZarnNetField_Disable", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldEnable{
    "ZarnNetField_Enable", "O:ZarnNetField_Enable", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldAuto{
    "ZarnNetField_Auto", "O:ZarnNetField_Auto", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldIdle{
    "ZarnNetField_Idle", "O:ZarnNetField_Idle", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldShutdown{
    "ZarnNetField_Shutdown", "O:ZarnNetField_Shutdown", {"ZarnNetField *"}};
inline constexpr Signature kZarnNetFieldRegister{
    "ZarnNetField_swigregister", "O:swigregister", {"proxy class"}};

// Module functions (rows 32 and 33).
inline constexpr Signature kGetNumFields{"GetNumFields", ":GetNumFields", {}};
// The index arrives as a plain object and is converted after parsing. When Open yields no
// controller, OpenFunction returns None rather than raising.
inline constexpr Signature kOpen{"Open", "O:Open", {"int"}};

}  // namespace zarnwrap::signatures
