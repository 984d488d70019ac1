// What of a status report must reach the screen at once: per station, the
// team at it (its name), its link, its mode and its problem states. A
// change of any of these between two reports of a field is urgent; the
// routine readings (the match timer, battery and radio values that cross
// no threshold) are not, and are coalesced. Pure; any thread.
#pragma once

#include "k4field/k4field.h"

namespace k4fieldlog {

bool UrgentChange(const k4field::SystemStatus& before, const k4field::SystemStatus& after);

}  // namespace k4fieldlog
