/*
 * Checks how write and read transactions behave beside open statements and beside a second
 * connection to the same database file. Each test declares its TempDir before its connections, so
 * the connections are destroyed first. Where two connections meet, one holds a transaction open
 * while the other tries to write.
 */
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

std::string db_file(const TempDir& dir) { return (dir.path() / "vistora.db").string(); }

Conn connect(const std::string& file) {
  auto conn = Conn::open(file);
  EXPECT_TRUE(conn.ok());
  return std::move(conn).value();
}

TEST(WriteTx, RefusesToBeginWhileAStatementOfItsConnectionIsStillReading) {
  TempDir dir;
  Conn conn = connect(db_file(dir));
  ASSERT_TRUE(conn.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2)").ok());
  {
    auto reading = conn.query("SELECT x FROM t");
    ASSERT_TRUE(reading.ok());
    // One step of a two-row result leaves the statement in the middle of its read, which is the
    // state begin must refuse. The enclosing block then destroys it.
    ASSERT_TRUE(*reading->step());
    auto tx = WriteTx::begin(conn);
    ASSERT_FALSE(tx.ok());
    EXPECT_EQ(tx.error().code, code::DB);
  }
  // A statement that ran to its end, or is gone, is no obstacle.
  auto done = conn.query("SELECT x FROM t WHERE x = 9");
  ASSERT_TRUE(done.ok());
  // No row has x = 9, so the first step already reaches the end while `done` itself stays alive.
  ASSERT_FALSE(*done->step());
  auto tx = WriteTx::begin(conn);
  ASSERT_TRUE(tx.ok()) << tx.error().detail;
  EXPECT_TRUE(tx->commit().ok());
}

TEST(WriteTx, WaitsForAnotherWriterWithinTheBusyTimeout) {
  TempDir dir;
  Conn holder = connect(db_file(dir));
  Conn waiter = connect(db_file(dir));
  ASSERT_TRUE(holder.exec("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").ok());
  // begin blocks here, so it needs a thread of its own. The result is an error text, empty on
  // success.
  auto began = std::async(std::launch::async, [&] {
    auto tx = WriteTx::begin(waiter);
    if (!tx.ok()) return tx.error().detail;
    return std::string(waiter.run("INSERT INTO t VALUES (1)").ok() && tx->commit().ok() ? "" : "failed");
  });
  // Still pending after 300 ms means begin is waiting for the lock rather than failing at once.
  // The COMMIT below releases it.
  EXPECT_EQ(began.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(holder.exec("COMMIT").ok());
  EXPECT_EQ(began.get(), "");
}

TEST(ReadTx, ItsStatementsReadOneSnapshotUntilItEnds) {
  TempDir dir;
  Conn reader = connect(db_file(dir));
  Conn writer = connect(db_file(dir));
  ASSERT_TRUE(writer.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)").ok());
  auto count = [&] {
    auto st = reader.query("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(st.ok() && *st->step());
    return st->int64(0);
  };
  {
    auto tx = ReadTx::begin(reader);
    ASSERT_TRUE(tx.ok()) << tx.error().detail;
    // In SQLite a deferred transaction takes its snapshot at the first read, so this count also
    // pins it before the other connection inserts.
    EXPECT_EQ(count(), 1);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES (2)").ok());
    EXPECT_EQ(count(), 1);
  }
  EXPECT_FALSE(reader.in_transaction());
  EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace vistora
