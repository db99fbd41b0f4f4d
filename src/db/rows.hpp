#pragma once
// Reading result rows into records that have `static Result<T> from_row(const Stmt&)`.
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// The rows `st` has left, each read into `T`.
template <class T>
Result<std::vector<T>> read_rows(Stmt& st) {
  std::vector<T> out;
  while (TRY(st.step())) out.push_back(TRY(T::from_row(st)));
  return out;
}

template <class T, class... A>
Result<std::vector<T>> query_all(Conn& conn, std::string_view sql, A&&... args) {
  auto st = TRY(conn.query(sql, std::forward<A>(args)...));
  return read_rows<T>(st);
}

// Every row read into `T` and written as its JSON, in order: a list answer
// made without keeping the records.
template <class T, class... A>
Result<Json> query_json(Conn& conn, std::string_view sql, A&&... args) {
  auto st = TRY(conn.query(sql, std::forward<A>(args)...));
  Json out = Json::array();
  while (TRY(st.step())) out.push_back(TRY(T::from_row(st)).to_json());
  return out;
}

// The first row, or nothing when there is none.
template <class T, class... A>
Result<std::optional<T>> query_opt(Conn& conn, std::string_view sql, A&&... args) {
  auto st = TRY(conn.query(sql, std::forward<A>(args)...));
  if (!TRY(st.step())) return std::optional<T>();
  return std::optional<T>(TRY(T::from_row(st)));
}

// One integer from the first column of the next row of `st`; E_NOT_FOUND "row not found" without a row.
inline Result<int64_t> read_int(Stmt& st) {
  if (!TRY(st.step())) return row_not_found();
  if (st.column_type(0) != SQLITE_INTEGER) return app_err_db("expected an integer column");
  return st.int64(0);
}

template <class... A>
Result<int64_t> query_int(Conn& conn, std::string_view sql, A&&... args) {
  auto st = TRY(conn.query(sql, std::forward<A>(args)...));
  return read_int(st);
}

}  // namespace vistora
