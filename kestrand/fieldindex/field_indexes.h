// The indexes over the field log's stored rows, as the server runs them:
// the match directory and the team index, built at start before the
// receiver starts, then fed by it as its stored-row listeners. Start-up
// makes one when field logging is on; the features read the indexes
// through it.
//
// Threads: made and built by the start-up thread; then see each index.
#pragma once

#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/fieldindex/team_index.h"

namespace fieldindex {

class FieldIndexes {
 public:
  explicit FieldIndexes(DirectoryLimits directory_limits = {}, TeamIndexLimits team_limits = {})
      : directory_(directory_limits), teams_(team_limits) {}
  FieldIndexes(const FieldIndexes&) = delete;
  FieldIndexes& operator=(const FieldIndexes&) = delete;

  // Starts reading the rows stored so far, in the background. Before the
  // receiver starts: it records the rest.
  void Build(db::Database& database);
  // Waits until each build is done or has failed at least once (tests).
  void WaitBuilt();

  // What the receiver feeds, and what the export asks where a match lies.
  std::vector<StoredRowListener*> listeners() { return {&directory_, &teams_}; }
  const RowStretches* stretches() const { return &directory_; }

  MatchDirectory& directory() { return directory_; }
  TeamIndex& teams() { return teams_; }

 private:
  MatchDirectory directory_;
  TeamIndex teams_;
};

}  // namespace fieldindex
