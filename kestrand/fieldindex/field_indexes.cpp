/*
 * Starts one build that feeds all three indexes, and waits for it.
 */
#include "kestrand/fieldindex/field_indexes.h"

namespace fieldindex {

void FieldIndexes::Build(db::Database& database) { build_.Start(database, {&directory_, &teams_, &incidents_}); }

void FieldIndexes::WaitBuilt() { build_.WaitBuilt(); }

}  // namespace fieldindex
