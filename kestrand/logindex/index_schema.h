// The search index's file: where it lies beside the log, and its tables.
//
// The index is derived data in a SQLite file of its own (the log's file
// stays exactly as it is), in WAL mode so that searches read while the
// indexer writes. Every log row up to `indexed_to` is in it:
//   entries   one row per log row, keyed by the log's rowid: the stored time
//             as text, the level, and the host, app and client as name ids;
//             indexed by time (covering the other fields), level, host, app
//             and client
//   names     the host, app and client texts, each once, with their ids
//   texts     the messages for `q`: FTS5 trigrams, contentless, without
//             positions (detail=none), case kept (like_text.h folds ASCII
//             letters before they arrive)
//   marks     the digest of every kMarkEvery-th row indexed, to tell at start
//             whether the log is still the one indexed
//   meta      the schema version, how far the index goes, its row count and
//             the digests of its first and last row
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace logindex {

// The index of log file "brackwell.log" is "brackwell.log-index".
inline constexpr std::string_view kIndexFileSuffix = "-index";
std::string IndexPathFor(std::string_view log_path);

// Raised whenever the tables change: an index of another version is rebuilt.
inline constexpr int64_t kSchemaVersion = 1;

// Every this many rows indexed, one row's digest is kept.
inline constexpr int64_t kMarkEvery = 65536;

enum class NameKind : int64_t { kHost = 1, kApp = 2, kClient = 3 };

// The CREATE statements of a new index file (WAL mode included).
const std::string& IndexSchemaSql();

// The meta keys.
inline constexpr std::string_view kMetaVersion = "version";
inline constexpr std::string_view kMetaIndexedTo = "indexed_to";
inline constexpr std::string_view kMetaRows = "rows";
inline constexpr std::string_view kMetaFirstId = "first_id";
inline constexpr std::string_view kMetaFirstDigest = "first_digest";
inline constexpr std::string_view kMetaLastId = "last_id";
inline constexpr std::string_view kMetaLastDigest = "last_digest";

}  // namespace logindex
