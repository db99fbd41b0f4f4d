#include "db/sqlite.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/text.hpp"

namespace vistora {

namespace {
// How long a statement waits for another connection's lock before failing.
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

AppError sqlite_error(sqlite3* db) {
  if (!db) return app_err_db("database is not open");
  // A disk that failed the write is told as for any other file: the database
  // file and the system's words ("…/vistora.db: No space left on device").
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  const char* file = sqlite3_db_filename(db, "main");
  if ((primary == SQLITE_FULL || primary == SQLITE_IOERR) && file && *file) {
    const int err = primary == SQLITE_FULL ? ENOSPC : sqlite3_system_errno(db);
    if (err != 0) return app_err_db(std::string(file) + ": " + std::system_category().message(err));
  }
  return app_err_db(sqlite3_errmsg(db));
}

AppError row_not_found() { return app_err_not_found("row not found"); }

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(s_);
    s_ = std::exchange(o.s_, nullptr);
    positions_for_ = std::exchange(o.positions_for_, nullptr);
    positions_ = std::move(o.positions_);
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(s_); }

Stmt& Stmt::bind(int index, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) bind(index, nullptr);
        else bind(index, x);
      },
      v);
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  sqlite3_bind_text64(s_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Stmt& Stmt::bind(int index, int64_t v) {
  sqlite3_bind_int64(s_, index, v);
  return *this;
}

Stmt& Stmt::bind(int index, double v) {
  sqlite3_bind_double(s_, index, v);
  return *this;
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
  sqlite3_bind_null(s_, index);
  return *this;
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(sqlite3_db_handle(s_));
}

Status Stmt::run() {
  while (TRY(step())) {
  }
  return {};
}

int Stmt::column_count() const { return sqlite3_column_count(s_); }

std::string_view Stmt::column_name(int i) const { return sqlite3_column_name(s_, i); }

std::optional<int> Stmt::column_index(std::string_view name) const {
  for (int i = 0, n = column_count(); i < n; ++i)
    if (column_name(i) == name) return i;
  return std::nullopt;
}

const std::vector<int>& Stmt::column_positions(const void* layout, std::span<const std::string_view> names) const {
  if (positions_for_ == layout) return positions_;
  positions_.clear();
  for (auto name : names) positions_.push_back(column_index(name).value_or(-1));
  positions_for_ = layout;
  return positions_;
}

int Stmt::column_type(int i) const { return sqlite3_column_type(s_, i); }

SqlValue Stmt::value(int i) const {
  switch (column_type(i)) {
    case SQLITE_INTEGER: return int64(i);
    case SQLITE_FLOAT: return real(i);
    case SQLITE_NULL: return std::monostate{};
    default: return text(i);
  }
}

int64_t Stmt::int64(int i) const { return sqlite3_column_int64(s_, i); }
double Stmt::real(int i) const { return sqlite3_column_double(s_, i); }

std::string Stmt::text(int i) const {
  const void* p = column_type(i) == SQLITE_BLOB ? sqlite3_column_blob(s_, i)
                                                : static_cast<const void*>(sqlite3_column_text(s_, i));
  int n = sqlite3_column_bytes(s_, i);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Result<Conn> Conn::open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Conn c(db);
  if (rc != SQLITE_OK) return sqlite_error(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  TRY(c.exec("PRAGMA foreign_keys = ON"));
  // A season's tables and indexes are tens of megabytes; with SQLite's 2 MiB
  // default, lookups over them read their pages from the file again and again.
  TRY(c.exec("PRAGMA cache_size = -32768"));
  // Each write statement of a long transaction keeps the pages it changes in a
  // statement journal; once one outgrows 64 KiB, SQLite moves the journal to a
  // temporary file for the rest of the transaction, and every later row of a
  // large import then pays a file write per page it touches.
  TRY(c.exec("PRAGMA temp_store = MEMORY"));
  auto st = TRY(c.prepare("PRAGMA journal_mode = WAL"));
  // Switching a fresh database to write-ahead logging needs the file to itself,
  // and SQLite answers "locked" at once instead of calling the busy handler when
  // another connection is opening it too: ask again for as long as a busy wait lasts.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto stepped = st.step();
    if (stepped.ok()) break;
    if ((sqlite3_errcode(db) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up) return stepped.error();
    sqlite3_reset(st.raw());
    sqlite3_sleep(5);
  }
  if (ascii_lower(st.text(0)) != "wal") return app_err_db("cannot switch to write-ahead logging");
  return c;
}

Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Conn::~Conn() { sqlite3_close_v2(db_); }

Status Conn::exec(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
    return sqlite_error(db_);
  return Stmt(s);
}

int64_t Conn::changes() const { return sqlite3_changes64(db_); }
bool Conn::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
AppError Conn::last_error() const { return sqlite_error(db_); }

Result<WriteTx> WriteTx::begin(Conn& c) {
  // A statement still reading holds a read snapshot; taking the write lock on
  // top of it fails at once under contention instead of waiting, so such a
  // caller is refused every time rather than only under load.
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.raw(), nullptr); s; s = sqlite3_next_stmt(c.raw(), s))
    if (sqlite3_stmt_busy(s)) return app_err_db("a statement is still reading when a write transaction begins");
  TRY(c.exec("BEGIN IMMEDIATE"));
  return WriteTx(&c);
}

WriteTx::~WriteTx() {
  if (c_ && c_->in_transaction()) (void)c_->exec("ROLLBACK");
}

Status WriteTx::commit() {
  Conn* c = std::exchange(c_, nullptr);
  if (!c) return app_err_db("transaction already ended");
  auto r = c->exec("COMMIT");
  if (!r.ok() && c->in_transaction()) (void)c->exec("ROLLBACK");
  return r;
}

Result<ReadTx> ReadTx::begin(Conn& c) {
  TRY(c.exec("BEGIN"));
  return ReadTx(&c);
}

ReadTx::~ReadTx() {
  if (c_ && c_->in_transaction()) (void)c_->exec("ROLLBACK");
}

}  // namespace vistora
