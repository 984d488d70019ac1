// Numbers the module offers its Python host for naming field hardware ports
// and results. The module's own code uses none of them.
#pragma once

inline constexpr int FIELD_HW_J2_RED = 1;
inline constexpr int FIELD_HW_J2_BLUE = 2;
inline constexpr int FIELD_HW_J2_GREEN = 3;
inline constexpr int FIELD_HW_J3_RED = 4;
inline constexpr int FIELD_HW_J3_BLUE = 5;
inline constexpr int FIELD_HW_J3_GREEN = 6;
inline constexpr int FIELD_HW_A1_T1 = 1;
inline constexpr int FIELD_HW_A1_T2 = 2;
inline constexpr int FIELD_HW_A1_T3 = 3;
inline constexpr int FIELD_HW_A2_T1 = 4;
inline constexpr int FIELD_HW_A2_T2 = 5;
inline constexpr int FIELD_HW_A2_T3 = 6;
inline constexpr int FIELD_HW_A1_ENABLE = 1;
inline constexpr int FIELD_HW_A1_AUTO = 2;
inline constexpr int FIELD_HW_A1_LED = 3;
inline constexpr int FIELD_HW_A2_ENABLE = 4;
inline constexpr int FIELD_HW_A2_AUTO = 5;
inline constexpr int FIELD_HW_A2_LED = 6;
inline constexpr int FIELD_HW_FAIL = 0;
inline constexpr int FIELD_HW_SUCCESS = 1;
inline constexpr int FIELD_HW_ENABLED = 1;
inline constexpr int FIELD_HW_DISABLED = 0;
