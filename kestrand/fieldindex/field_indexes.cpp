#include "kestrand/fieldindex/field_indexes.h"

namespace fieldindex {

void FieldIndexes::Build(db::Database& database) {
  directory_.Build(database);
  teams_.Build(database);
}

void FieldIndexes::WaitBuilt() {
  directory_.WaitBuilt();
  teams_.WaitBuilt();
}

}  // namespace fieldindex
