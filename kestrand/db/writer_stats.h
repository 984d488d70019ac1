// What a group-commit writer counts for the metrics page: rows stored (once
// committed), insert errors (each one an "insert error:" line and a row
// lost), and how long each COMMIT took and how many rows it carried.
//
// Threads: the writer's thread counts; any thread reads.
#pragma once

#include "kestrand/metrics/counter.h"
#include "kestrand/metrics/histogram.h"

namespace db {

struct WriterStats {
  metrics::Counter rows_stored;
  metrics::Counter insert_errors;
  // Seconds, from a fraction of a millisecond (the page cache) to a disk
  // stalled for seconds.
  metrics::Histogram commit_seconds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                    0.1,    0.25,  0.5,    1,     2.5,  5,     10};
  // Up to the row cap of a batch (1,000) and beyond, for batches that grew
  // while COMMIT met readers.
  metrics::Histogram rows_per_commit{1, 2, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 10000};
};

}  // namespace db
