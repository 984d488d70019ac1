// The "Robot or field?" section of /incidents/ for one day: the template's
// values for its two tables (per field: link losses and teams hit; per
// team: the fields where it lost its link), each line with its hint
// (day_summary_hints.h), and the data of its bar chart, which
// static/incidents.js draws from a data- attribute (no inline script).
// Pure functions; any thread.
#pragma once

#include <kainjow/mustache.hpp>
#include <string>
#include <string_view>

#include "kestrand/fieldindex/incident.h"

namespace incidents {

// {"fields": ["1-2", ...], "losses": [4, ...], "teams": [3, ...]}: per
// field in the summary's order, its label as the `field` parameter writes
// it, its link losses and the teams they hit.
std::string LossChartJson(const fieldindex::DaySummary& summary);

// The section's values: HasLosses, FieldLines (Field, FilterHref, Losses,
// Teams, Hinted, Hint), TeamLines (Team, Href, Fields, Losses, Hinted,
// Hint), Cut, ChartData and ChartLabel. `page_path` is the page the field
// lines link to, filtered to the field's link losses.
kainjow::mustache::data DaySummaryValues(const fieldindex::DaySummary& summary,
                                         std::string_view page_path);

}  // namespace incidents
