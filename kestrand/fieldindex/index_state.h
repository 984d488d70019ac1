// What an index built from the stored rows tells its readers: ready, or
// why not yet and when to ask again.
#pragma once

#include <cstdint>

#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/match_page.h"

namespace fieldindex {

// The state of an index that is `ready` (or not, while `build` reads) and
// has dropped `dropped` entries to stay within its bounds. While the build
// reads, ask again in a second; after a failure, when the next try starts.
DirectoryState IndexState(bool ready, uint64_t dropped, const IndexBuild& build);

}  // namespace fieldindex
