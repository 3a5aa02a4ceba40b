// Running an SQL text of several statements, one after another, with
// SQLite's prepare-and-step loop: the loop sqlite3_exec runs, but the rows
// are handed over as statements, so a value keeps its full length
// (sqlite3_column_bytes) where sqlite3_exec's texts end at a zero byte.
#pragma once
#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>

// The text of column i of the current row, zero bytes and all; NULL is "".
std::string_view SQLcolumnText(sqlite3_stmt* stmt, int i);

// Runs every statement of sql in order (statements before a failing one
// stay applied), calling row for each result row; row returns false to stop,
// which ends the run with SQLITE_ABORT. SQLITE_OK, or the failing code with
// SQLite's message in *message. The statement is finalized on every path,
// also when row throws.
int SQLrun(sqlite3* db, const char* sql, const std::function<bool(sqlite3_stmt*)>& row, std::string* message);
