// What the match pages need of the match directory: a page of the list, its
// state, and whether a match is known. An interface, so the handlers' tests
// fill it by hand; the server's is the directory itself (DirectoryCatalog).
//
// Threads: request threads, several at once (the directory locks).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/fieldindex/team_index.h"

namespace matches {

using fieldindex::DirectoryState;
using fieldindex::MatchPage;
using fieldindex::MatchPageQuery;
using fieldindex::MatchSummary;

using TeamNames = std::array<std::vector<std::string>, k4field::kTeamCount>;

struct MatchLookup {
  // kNotReady: the directory cannot tell (it is being built, or it dropped
  // the match to stay within its bounds); the match's reports tell.
  enum class State { kFound, kUnknown, kNotReady };
  State state = State::kNotReady;
  MatchSummary summary;  // kFound only
};

class MatchCatalog {
 public:
  virtual ~MatchCatalog() = default;
  // One page, newest first; nothing while the directory is being built.
  virtual std::optional<MatchPage> Page(const MatchPageQuery& query) const = 0;
  virtual DirectoryState State() const = 0;
  virtual MatchLookup Find(const k4fieldlog::MatchKey& key) const = 0;
  // The team names each station of the match carried (the team index's);
  // none when unknown.
  virtual TeamNames NamesOf(const k4fieldlog::MatchKey&) const { return {}; }
};

class DirectoryCatalog final : public MatchCatalog {
 public:
  // `directory` and `teams` (when set) must outlive the catalog.
  explicit DirectoryCatalog(const fieldindex::MatchDirectory& directory,
                            const fieldindex::TeamIndex* teams = nullptr)
      : directory_(directory), teams_(teams) {}

  std::optional<MatchPage> Page(const MatchPageQuery& query) const override {
    return directory_.Page(query);
  }
  DirectoryState State() const override { return directory_.State(); }
  MatchLookup Find(const k4fieldlog::MatchKey& key) const override;
  TeamNames NamesOf(const k4fieldlog::MatchKey& key) const override {
    return teams_ == nullptr ? TeamNames{} : teams_->NamesOf(key);
  }

 private:
  const fieldindex::MatchDirectory& directory_;
  const fieldindex::TeamIndex* teams_;
};

}  // namespace matches
