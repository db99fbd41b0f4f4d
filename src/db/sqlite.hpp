#pragma once
// A thin RAII layer over SQLite's C API: one connection, prepared statements,
// values and a write transaction. Every failure is an E_DB AppError with the
// database's own text.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace vistora {

// NULL, INTEGER, REAL, TEXT (BLOBs are read as bytes in a string too).
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* s) : s_(s) {}
  Stmt(Stmt&& o) noexcept
      : s_(std::exchange(o.s_, nullptr)),
        positions_for_(std::exchange(o.positions_for_, nullptr)),
        positions_(std::move(o.positions_)) {}
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt();

  Stmt& bind(int index, const SqlValue& v);  // 1-based
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int64_t v);
  Stmt& bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Stmt& bind(int index, double v);
  Stmt& bind(int index, std::nullptr_t);
  template <class T>
  Stmt& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, nullptr);
  }
  template <class... A>
  Stmt& bind_all(A&&... args) {
    int i = 0;
    (bind(++i, std::forward<A>(args)), ...);
    return *this;
  }

  // Runs to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Status run();

  int column_count() const;
  std::string_view column_name(int i) const;
  std::optional<int> column_index(std::string_view name) const;
  // The result positions of `names`, in their order, -1 for a name the result
  // lacks. Looked up on the first call for `layout` (any address that stands
  // for this list of names) and kept for every later row of the statement.
  const std::vector<int>& column_positions(const void* layout, std::span<const std::string_view> names) const;
  int column_type(int i) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  SqlValue value(int i) const;
  int64_t int64(int i) const;
  double real(int i) const;
  std::string text(int i) const;
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }

  sqlite3_stmt* raw() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  mutable const void* positions_for_ = nullptr;
  mutable std::vector<int> positions_;
};

class Conn {
 public:
  // Opens (creating if needed) the database file with WAL, foreign keys on and
  // a 5 s busy timeout.
  static Result<Conn> open(const std::string& path);
  Conn() = default;
  Conn(Conn&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Conn& operator=(Conn&& o) noexcept;
  ~Conn();

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);
  // Prepares `sql` with the arguments bound in order.
  template <class... A>
  Result<Stmt> query(std::string_view sql, A&&... args) {
    auto st = TRY(prepare(sql));
    st.bind_all(std::forward<A>(args)...);
    return st;
  }
  // Runs one statement that returns no rows; answers the number of changed rows.
  template <class... A>
  Result<int64_t> run(std::string_view sql, A&&... args) {
    auto st = TRY(query(sql, std::forward<A>(args)...));
    TRY(st.run());
    return changes();
  }
  int64_t changes() const;
  bool in_transaction() const;
  AppError last_error() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Conn(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A write transaction begun with BEGIN IMMEDIATE, which waits out another
// writer for the busy timeout; rolled back on destruction unless committed.
// Whatever it relies on is read inside it: `begin` fails with E_DB while a
// statement of the connection is still stepping.
class WriteTx {
 public:
  static Result<WriteTx> begin(Conn& c);
  WriteTx(WriteTx&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  WriteTx& operator=(WriteTx&&) = delete;
  ~WriteTx();
  Status commit();

 private:
  explicit WriteTx(Conn* c) : c_(c) {}
  Conn* c_;
};

// A read transaction: the statements run inside it read one snapshot and take
// the database's locks once rather than once each. Ended on destruction.
class ReadTx {
 public:
  static Result<ReadTx> begin(Conn& c);
  ReadTx(ReadTx&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  ReadTx& operator=(ReadTx&&) = delete;
  ~ReadTx();

 private:
  explicit ReadTx(Conn* c) : c_(c) {}
  Conn* c_;
};

// E_DB with SQLite's text for the last failure on `db`; when the disk failed the
// write (full, a file-size limit, an I/O error), the database file's path and
// the system's text instead.
AppError sqlite_error(sqlite3* db);
// E_NOT_FOUND "row not found": the no-row case of a query that must return a row.
AppError row_not_found();

}  // namespace vistora
