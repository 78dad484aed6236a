#pragma once
// A message record as one row of the message table: the columns to select and their reading,
// shared by the store and the API's read-only queries.
#include "gateway/sql_database.h"
#include "gateway/store.h"

inline constexpr const char* kMessageColumns =
    "SELECT id, direction, kind, status, COALESCE(assigned_modem, modem, ''), peer, text, alphabet, "
    "COALESCE(message_class, -1), report, part_count, COALESCE(missing_parts, ''), COALESCE(sent_time, 0), "
    "created_at, updated_at FROM message";

TMessageRecord ReadMessageRow(const TSqlRows& q);
