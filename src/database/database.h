#pragma once
// Storage: the database file beside the executable, its schema and seed, every query, backups.
// The one header callers of the storage layer include.

#include "database/agent_info.h"
#include "database/agent_settings.h"
#include "database/backup.h"
#include "database/clock.h"
#include "database/concepts.h"
#include "database/connection.h"
#include "database/corrections.h"
#include "database/line_batches.h"
#include "database/line_list.h"
#include "database/mappings.h"
#include "database/office_server.h"
#include "database/open_errors.h"
#include "database/operations.h"
#include "database/record.h"
#include "database/schema.h"
#include "database/server_backup.h"
#include "database/server_copy.h"
#include "database/storage.h"
#include "database/summaries.h"
#include "database/vouchers.h"
