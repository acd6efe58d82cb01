#pragma once
// Sync's share of the AI result cache: how its entries travel between devices (the first entry
// of a cache key wins). The SQL stays here; sync lists the rows and drives the pass.
#include "native/database/synced_rows.hpp"

namespace zorvane::ai {

extern const database::SyncedRows kSyncedTranslations;

}  // namespace zorvane::ai
