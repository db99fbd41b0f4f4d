#pragma once
// A fresh migrated database for row-reader tests: statements to fill it and a
// reader of one result row.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "db/migration.hpp"
#include "support/temp_dir.hpp"

namespace vistora {

class RowDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db_open((dir_.path() / "vistora.db").string());
    ASSERT_TRUE(opened.ok()) << opened.error().detail;
    pool_ = std::move(opened).value();
  }

  void exec(std::string_view sql) {
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn.ok()) << conn.error().detail;
    auto done = (*conn)->exec(sql);
    ASSERT_TRUE(done.ok()) << done.error().detail;
  }

  // The first row of `select`, read as `R`.
  template <class R>
  Result<R> first_row(std::string_view select) {
    auto conn = TRY(pool_->acquire());
    auto st = TRY(conn->prepare(select));
    if (!TRY(st.step())) return row_not_found();
    return R::from_row(st);
  }

 private:
  TempDir dir_;
  std::shared_ptr<DbPool> pool_;
};

// Fails with the reader's reason, so a refused case shows why.
template <class R>
R read_ok(const Expected<R, std::string>& read) {
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? read.value() : R{};
}

}  // namespace vistora
