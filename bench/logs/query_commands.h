// logs_bench's commands for the viewer's first pages, the histogram and the
// log index (the others are in logs_bench.cpp). Each takes the command
// line's flags and returns the exit status.
#pragma once

#include "bench/bench_flags.h"

namespace logbench {

// queries --url U --rows N --runs R [--kinds a,b] [--append FILE]
int QueriesCommand(bench::Flags flags);
// report --rows N --from FILE [--kinds a,b]
int ReportCommand(bench::Flags flags);
// histogram --url U --rows N --runs R [--kinds a,b]
int HistogramCommand(bench::Flags flags);
// index-wait --url U --rows N [--timeout S] [--any-rows 1]
int IndexWaitCommand(bench::Flags flags);
// index-lag --url U --seconds S [--every-ms M]
int IndexLagCommand(bench::Flags flags);

}  // namespace logbench
