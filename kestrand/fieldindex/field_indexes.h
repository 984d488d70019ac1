// The indexes over the field log's stored rows, as the server runs them:
// the match directory, the team index and the incident index, built at
// start before the receiver starts by one read of the rows for all of them
// (so they are ready at once), then fed by the receiver as its stored-row listeners. Start-up
// makes one when field logging is on; the features read the indexes
// through it.
//
// Threads: made and built by the start-up thread; the build on threads of
// its own; then see each index.
#pragma once

#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/fieldindex/team_index.h"

namespace fieldindex {

class FieldIndexes {
 public:
  explicit FieldIndexes(DirectoryLimits directory_limits = {}, TeamIndexLimits team_limits = {},
                        IncidentLimits incident_limits = {})
      : directory_(directory_limits),
        teams_(team_limits),
        incidents_(incident_limits),
        build_("field indexes", {directory_limits.first_retry, directory_limits.longest_retry}) {}
  FieldIndexes(const FieldIndexes&) = delete;
  FieldIndexes& operator=(const FieldIndexes&) = delete;

  // Starts reading the rows stored so far for every index, in the
  // background; each index shows the build's progress. Before the
  // receiver starts: it records the rest.
  void Build(db::Database& database);
  // Waits until each build is done or has failed at least once (tests).
  void WaitBuilt();

  // What the receiver feeds, and what the export asks where a match lies.
  std::vector<StoredRowListener*> listeners() { return {&directory_, &teams_, &incidents_}; }
  const RowStretches* stretches() const { return &directory_; }

  MatchDirectory& directory() { return directory_; }
  TeamIndex& teams() { return teams_; }
  IncidentIndex& incidents() { return incidents_; }

 private:
  MatchDirectory directory_;
  TeamIndex teams_;
  IncidentIndex incidents_;
  // Last: its threads read into the indexes, so it goes first.
  IndexBuild build_;
};

}  // namespace fieldindex
