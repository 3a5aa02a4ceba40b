#include "plugins/sqlite3/sqlite_run.h"

#include <memory>

std::string_view SQLcolumnText(sqlite3_stmt* stmt, int i)
{
  // Never a null pointer: the push of a null buffer would make nil of it.
  if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::string_view("", 0);
  // Text first, then its length: the order SQLite asks for.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  const int n = sqlite3_column_bytes(stmt, i);
  return text ? std::string_view(text, static_cast<size_t>(n)) : std::string_view("", 0);
}

int SQLrun(sqlite3* db, const char* sql, const std::function<bool(sqlite3_stmt*)>& row, std::string* message)
{
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  const char* next = sql;
  while (next && *next) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, next, -1, &raw, &next);
    if (rc != SQLITE_OK) {
      *message = sqlite3_errmsg(db);
      return rc;
    }
    if (!raw) continue;  // white space or a comment
    std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      if (!row(raw)) {
        *message = sqlite3_errstr(SQLITE_ABORT);
        return SQLITE_ABORT;
      }
    }
    if (rc != SQLITE_DONE) {
      *message = sqlite3_errmsg(db);
      return rc;
    }
  }
  return SQLITE_OK;
}
