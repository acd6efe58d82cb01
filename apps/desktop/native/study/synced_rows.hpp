#pragma once
// Sync's share of the study records: how notes, saved sentences, words with their contexts and
// the folder a book is in travel between devices. The SQL stays here, with the tables' owner;
// sync lists these rows and drives the pass. The caller holds the database lock.
#include <string>

#include "base/json_strict.hpp"
#include "native/database/synced_rows.hpp"

namespace zorvane::study {

extern const database::SyncedRows kSyncedNotes;
extern const database::SyncedRows kSyncedSentences;
extern const database::SyncedRows kSyncedContexts;
extern const database::SyncedRows kSyncedBookFolders;
// Words belong to no book: an update of a word this device has, or its delete.
extern const database::SyncedRows kSyncedWords;

// Creates or updates (the later or equal updatedAt wins) the word of a record; its local id.
database::DbResult<std::string> upsert_synced_word(database::StatementCache& cache,
                                                   const base::Json& word);

}  // namespace zorvane::study
