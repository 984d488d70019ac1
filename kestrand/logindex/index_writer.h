// Writes log rows into the index file, a batch per transaction: each row's
// entry, its message's trigrams, its names (each text once, in `names`),
// a mark every kMarkEvery rows, and the meta row that says how far the
// index goes, so that a batch is in the index whole or not at all.
//
// Threads: the indexer's thread alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/index_schema.h"
#include "kestrand/logindex/indexed_row.h"

namespace logindex {

// How far an index goes.
struct IndexProgress {
  int64_t indexed_to = 0;  // every log row with a rowid up to this is indexed
  int64_t rows = 0;        // rows in the index
  int64_t first_id = 0;    // 0 while empty
  int64_t first_digest = 0;
  int64_t last_id = 0;
  int64_t last_digest = 0;
};

// Reads the meta rows of an index file; fails when the file is not an
// index of this version ("index version 7, want 1").
kestrand::Result<IndexProgress> ReadProgress(db::Connection& index);

// Names remembered between batches, per kind; past this many the memory is
// let go and names are looked up again.
inline constexpr size_t kRememberedNames = 4096;

class IndexWriter {
 public:
  // `index` is a connection on a file with IndexSchemaSql()'s tables, at
  // `progress`.
  static kestrand::Result<IndexWriter> New(db::Connection index, IndexProgress progress);

  // Adds `rows` (rowids above indexed_to, in order) and moves indexed_to to
  // `through` (>= the last row's id), in one transaction.
  kestrand::Status Write(std::span<const IndexedRow> rows, int64_t through);

  const IndexProgress& progress() const { return progress_; }
  db::Connection& connection() { return index_; }

 private:
  IndexWriter(db::Connection index, IndexProgress progress) noexcept
      : index_(std::move(index)), progress_(progress) {}
  kestrand::Status Prepare();
  kestrand::Status WriteRow(const IndexedRow& row, IndexProgress& progress);
  kestrand::Result<int64_t> NameId(NameKind kind, const std::string& name);
  kestrand::Status SaveProgress(const IndexProgress& progress);

  db::Connection index_;
  IndexProgress progress_;
  db::Statement insert_entry_;
  db::Statement insert_text_;
  db::Statement insert_name_;
  db::Statement select_name_;
  db::Statement insert_mark_;
  db::Statement save_meta_;
  std::unordered_map<std::string, int64_t> names_[3];
};

}  // namespace logindex
