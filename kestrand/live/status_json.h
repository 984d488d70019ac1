// A field status record as a JSON object: its members by name, in record
// order, the team members by name from "Status" to "TeamName". Flag sets,
// the radio type, versions and team names take their JSON forms
// (k4field/messages.h), other members are numbers; the reserved byte is
// left out. Pure; any thread.
#pragma once

#include <string>

#include "k4field/k4field.h"
#include "kestrand/base/json_writer.h"

namespace live {

using kestrand::JsonWriter;

// {"MessageContentInfo":{"Type":0,"PacketID":0},"TeamStatus":[{...} x4],
//  "FieldStatus":[...],"FieldRadioChannel":0,"ControlStatus":[...],
//  "FieldMatchTimer":0}
void WriteStatus(JsonWriter& json, const k4field::SystemStatus& record);
std::string StatusJson(const k4field::SystemStatus& record);

}  // namespace live
