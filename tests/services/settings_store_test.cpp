/*
 * Exercises the key-value settings functions against a real database file in a temporary folder,
 * plus a strict count parser that needs no database. The fixture opens the database before each
 * test, and the cases read and write through its pool, so the stored values pass through the
 * app_setting table. Two sources of fallback are told apart: defaults built in for some keys, and
 * the text a caller hands to setting_get_or. One case connects to a second database without
 * migrations to see what happens when the table is absent.
 */
#include <gtest/gtest.h>

#include "db/migration.hpp"
#include "services/settings.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  // Lets go of the fixture's pool before opening the same path again, so a second call reads what
  // reached the file and not what the old pool held.
  void reopen() {
    pool_.reset();
    auto opened = db_open((dir_.path() / "vistora.db").string());
    ASSERT_TRUE(opened.ok()) << opened.error().detail;
    pool_ = *opened;
  }
  // Turns a failed read into nullopt, but records a test failure first, so a database error cannot
  // pass for an unset key.
  std::optional<std::string> get(std::string_view key) {
    auto r = setting_get(*pool_, key);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }

  // Members are destroyed in reverse order, so the pool reference goes before the folder object
  // does.
  TempDir dir_;
  std::shared_ptr<DbPool> pool_;
};

TEST_F(SettingsStore, EmptyTableGivesTheBuiltInDefaults) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"server_base_url", VISTORA_DEFAULT_SERVER},
      {"resolution", "720p"},
      {"concurrency", "1"},
      {"model_llm", std::nullopt},
      {"video_ref_limit", std::nullopt},
      {"device_id", std::nullopt},
      {"Resolution", std::nullopt},  // keys match exactly
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(get(key), value) << key;
}

TEST_F(SettingsStore, StoredValuesAreKeptAsGivenAcrossReopening) {
  const std::pair<const char*, const char*> cases[] = {
      {"resolution", ""},  // an empty text does not bring the default back
      {"concurrency", " 3 "},
      {"model_llm", "deepwrite-2"},
  };
  for (const auto& [key, value] : cases) ASSERT_TRUE(setting_set(*pool_, key, value).ok());
  reopen();
  for (const auto& [key, value] : cases) EXPECT_EQ(get(key), value) << key;
}

TEST_F(SettingsStore, SettingTwiceKeepsOneRowWithTheLastValue) {
  ASSERT_TRUE(setting_set(*pool_, "model_video", "first").ok());
  ASSERT_TRUE(setting_set(*pool_, "model_video", "second").ok());
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  // Reads the table itself, because setting_get returns one value at most and would not show a
  // leftover second row.
  EXPECT_EQ(all_rows(**conn, "SELECT value FROM app_setting WHERE key = 'model_video'"),
            (std::vector<SqlRow>{{std::string("second")}}));
}

TEST_F(SettingsStore, GetOrFallsBackOnlyWithoutAValue) {
  ASSERT_TRUE(setting_set(*pool_, "model_image", "pixel-1").ok());
  const struct {
    const char* key;
    const char* fallback;
    const char* want;
  } cases[] = {
      {"video_ref_limit", "4", "4"},
      {"resolution", "1080p", "720p"},
      {"model_llm", "", ""},
      {"model_image", "other", "pixel-1"},
  };
  // A built-in default counts as a value: resolution gives 720p and not the caller's 1080p, while
  // video_ref_limit has neither row nor default and takes the 4.
  for (const auto& c : cases) EXPECT_EQ(setting_get_or(*pool_, c.key, c.fallback), c.want) << c.key;
}

TEST_F(SettingsStore, UnreadableDatabaseGivesTheFallback) {
  auto bare = DbPool::connect((dir_.path() / "bare.db").string());  // no migrations, no table
  ASSERT_TRUE(bare.ok());
  auto r = setting_get(**bare, "server_base_url");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_json(), app_err_db("no such table: app_setting").to_json());
  // Here a failed read, not a missing value, makes setting_get_or return the caller's fallback.
  EXPECT_EQ(setting_get_or(**bare, "server_base_url", ""), "");
  EXPECT_FALSE(setting_set(**bare, "resolution", "720p").ok());
}

TEST(ParsePlainCount, DigitsWithAnOptionalPlusOnly) {
  // The largest accepted number is 2^64 - 1; one more gives nullopt instead of wrapping round to
  // 0.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"", std::nullopt},      {"0", 0},
      {"3", 3},                {"+3", 3},
      {"003", 3},              {" 3", std::nullopt},
      {"3 ", std::nullopt},    {"-3", std::nullopt},
      {"3.0", std::nullopt},   {"1e3", std::nullopt},
      {"abc", std::nullopt},   {"+", std::nullopt},
      {"++3", std::nullopt},   {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_plain_count(text), value) << '"' << text << '"';
}

}  // namespace
}  // namespace vistora
