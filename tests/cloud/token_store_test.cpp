/*
 * Fixes how a token pair is written, read back, remembered and taken from a login reply.
 * MemoryTokenStore also exposes its raw text, so the stored form can be checked apart from the
 * loaded pair. The remembered store wraps another store, and a counting wrapper shows which loads
 * get through to it. Throughout, a refused pair must leave the earlier one in place.
 */
#include "platform/token_store.hpp"

#include <gtest/gtest.h>

#include "cloud/login_reply.hpp"
#include "platform/memory_token_store.hpp"

namespace vistora {
namespace {

TEST(TokenStore, EmptyStoreLoadsNothingAndClearsSilently) {
  MemoryTokenStore store;
  EXPECT_FALSE(store.load());
  // Clearing with nothing stored is allowed and leaves the store empty.
  store.clear();
  EXPECT_FALSE(store.load());
}

TEST(TokenStore, SavesCompactJsonAndReadsItBack) {
  MemoryTokenStore store;
  ASSERT_TRUE(store.save({"a1", "r1"}).ok());
  // The stored text is fixed to the byte: access first, then refresh, with no spaces.
  EXPECT_EQ(store.raw(), R"({"access":"a1","refresh":"r1"})");
  EXPECT_EQ(store.load(), (Tokens{"a1", "r1"}));
  store.clear();
  EXPECT_FALSE(store.load());
}

// Two forms are read: an object with both names in any order, where unknown fields are ignored,
// and an array of exactly two strings, access first. A missing, null or non-string token gives
// nothing, and so does a repeated "access", rather than one of its two values.
TEST(TokenStore, ReadsTheAcceptedForms) {
  struct Case {
    std::string text;
    std::optional<Tokens> tokens;
  } cases[] = {
      {R"({"access":"a","refresh":"r"})", Tokens{"a", "r"}},
      {R"({"refresh":"r","access":"a","device":"x"})", Tokens{"a", "r"}},
      {R"(["a","r"])", Tokens{"a", "r"}},
      {R"({"access":"a"})", std::nullopt},
      {R"({"access":"a","refresh":null})", std::nullopt},
      {R"({"access":"a","refresh":"r","access":"b"})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"(["a","r","x"])", std::nullopt},
      {R"(["a",1])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_from_secret(c.text), c.tokens) << c.text;
}

TEST(TokenStore, KeepsTheCredentialManagersLengthLimit) {
  // The JSON around two empty tokens takes 26 characters and counts towards the limit. With an
  // empty refresh token, the longest ASCII access token that fits is therefore kTokensMaxUnits -
  // 26.
  const size_t frame = std::string(R"({"access":"","refresh":""})").size();
  struct Case {
    std::string access;
    bool fits;
  } cases[] = {
      {std::string(kTokensMaxUnits - frame, 'a'), true},
      {std::string(kTokensMaxUnits - frame + 1, 'a'), false},
      // "é" is one UTF-16 unit, "😀" two.
      {std::string(kTokensMaxUnits - frame - 1, 'a') + "\xC3\xA9", true},
      {std::string(kTokensMaxUnits - frame - 1, 'a') + "\xF0\x9F\x98\x80", false},
  };
  // The limit counts UTF-16 units, not bytes: "é" takes two bytes but fills only the one unit
  // left, so it fits, while "😀" needs two units and ends one over.
  for (const auto& c : cases) {
    MemoryTokenStore store;
    // An earlier pair is stored first, so that a refused save can be seen to leave it untouched.
    ASSERT_TRUE(store.save({"old", "pair"}).ok());
    auto saved = store.save({c.access, ""});
    EXPECT_EQ(saved.ok(), c.fits) << c.access.size();
    if (!saved.ok()) {
      EXPECT_EQ(saved.error().code, code::KEYRING);
    }
    EXPECT_EQ(store.load(), (c.fits ? Tokens{c.access, ""} : Tokens{"old", "pair"}));
  }
}

// A store that counts how often it is asked, to show what the remembered form spares it.
class CountingStore final : public TokenStore {
 public:
  // Only loads are counted; saves and clears pass straight through.
  std::optional<Tokens> load() override {
    ++loads;
    return inner.load();
  }
  Status save(const Tokens& t) override { return inner.save(t); }
  void clear() override { inner.clear(); }

  // Public, so a test can change the entry without the remembered store noticing.
  MemoryTokenStore inner;
  int loads = 0;
};

TEST(RememberedTokenStore, AsksTheStoreUntilAPairIsFoundThenAnswersFromMemory) {
  auto counting = std::make_shared<CountingStore>();
  auto store = remembered_token_store(counting);
  EXPECT_FALSE(store->load());
  EXPECT_FALSE(store->load());
  // Finding nothing is not remembered at this point: both loads went through, so a pair that
  // appears later can still be found.
  EXPECT_EQ(counting->loads, 2);

  counting->inner.put_raw(R"({"access":"a1","refresh":"r1"})");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(store->load(), (Tokens{"a1", "r1"}));
  // Of the five loads only the first reached the store, which makes 2 + 1 = 3.
  EXPECT_EQ(counting->loads, 3);
}

TEST(RememberedTokenStore, SavesAndClearsGoThroughAndChangeTheCopy) {
  auto counting = std::make_shared<CountingStore>();
  auto store = remembered_token_store(counting);
  ASSERT_TRUE(store->save({"a1", "r1"}).ok());
  EXPECT_EQ(counting->inner.raw(), R"({"access":"a1","refresh":"r1"})");
  // The save has already filled the copy, so this load does not ask the inner store.
  EXPECT_EQ(store->load(), (Tokens{"a1", "r1"}));

  // A refused save keeps the copy as the store keeps its entry.
  EXPECT_FALSE(store->save({std::string(2000, 'a'), "r"}).ok());
  EXPECT_EQ(store->load(), (Tokens{"a1", "r1"}));

  store->clear();
  EXPECT_FALSE(counting->inner.raw());
  EXPECT_FALSE(store->load());
  // Still zero after the clear: the remembered store then knows that there is no pair and answers
  // so without asking.
  EXPECT_EQ(counting->loads, 0);
}

// Only a non-empty string access token is required. A refresh token that is missing or no string
// is stored as "", and a user_id that is missing or no string is answered as "", so the row with 5
// and 9 still signs in.
TEST(LoginReply, StoresThePairAndAnswersTheUserId) {
  struct Case {
    Json reply;
    std::optional<Tokens> stored;  // nothing: refused with "no tokens in response"
    std::string user_id;
  } cases[] = {
      {Json{{"user_id", "u1"}, {"tokens", {{"access_token", "a"}, {"refresh_token", "r"}}}}, Tokens{"a", "r"}, "u1"},
      {Json{{"user_id", "u1"}, {"tokens", {{"access_token", "a"}}}}, Tokens{"a", ""}, "u1"},
      {Json{{"tokens", {{"access_token", "a"}, {"refresh_token", "r"}}}}, Tokens{"a", "r"}, ""},
      {Json{{"user_id", 5}, {"tokens", {{"access_token", "a"}, {"refresh_token", 9}}}}, Tokens{"a", ""}, ""},
      {Json{{"user_id", "u1"}, {"tokens", {{"access_token", ""}, {"refresh_token", "r"}}}}, std::nullopt, ""},
      {Json{{"user_id", "u1"}, {"tokens", {{"access_token", 1}, {"refresh_token", "r"}}}}, std::nullopt, ""},
      {Json{{"user_id", "u1"}}, std::nullopt, ""},
      {Json(), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    MemoryTokenStore store;
    // The pair stored beforehand shows that a good reply replaces it and a refused one does not.
    ASSERT_TRUE(store.save({"before", "b"}).ok());
    auto user = cloud_store_login_reply(store, c.reply);
    if (c.stored) {
      ASSERT_TRUE(user.ok()) << c.reply;
      EXPECT_EQ(*user, c.user_id);
      EXPECT_EQ(store.load(), c.stored);
    } else {
      ASSERT_FALSE(user.ok()) << c.reply;
      EXPECT_EQ(user.error(), app_err(code::SERVER, "no tokens in response"));
      EXPECT_EQ(store.load(), (Tokens{"before", "b"}));
    }
  }
}

}  // namespace
}  // namespace vistora
