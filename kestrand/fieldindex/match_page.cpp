/*
 * Filters a newest-first list of matches and cuts it into pages, using the last rowid of a page's
 * final match as the cursor.
 */
#include "kestrand/fieldindex/match_page.h"

#include <algorithm>

namespace fieldindex {

bool MatchPageQuery::Admits(const MatchKey& key, int64_t last_rowid,
                            std::span<const FieldKey> fields) const {
  if (before && last_rowid >= *before) return false;
  if (round && key.round != *round) return false;
  return !field || std::binary_search(fields.begin(), fields.end(), *field);
}

MatchPage PageOf(std::span<const MatchSummary> newest_first, const MatchPageQuery& query) {
  MatchPage page;
  if (query.limit == 0) return page;
  for (const MatchSummary& match : newest_first) {
    if (!query.Admits(match.key, match.last_rowid, match.fields)) continue;
    // Only a further admitted match sets the cursor, so an exactly full last page has none. With
    // limit 2 and last rowids 90, 70, 40, next is 70.
    if (page.matches.size() == query.limit) {
      page.next = page.matches.back().last_rowid;
      break;
    }
    page.matches.push_back(match);
  }
  return page;
}

}  // namespace fieldindex
