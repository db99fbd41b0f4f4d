#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/token_store.hpp"

namespace vistora {
namespace {

// Runs only inside run_with_keyring.sh, which starts a private session bus with
// an unlocked gnome-keyring in a throw-away home; elsewhere it would touch the
// user's own keyring.
bool in_private_keyring() { return std::getenv("VISTORA_PRIVATE_KEYRING") != nullptr; }

// Set by the ctest run that points the session bus at an address nobody
// listens on (libsecret keeps its first connection for the whole process, so
// this needs a process of its own).
bool without_secret_service() { return std::getenv("VISTORA_NO_SECRET_SERVICE") != nullptr; }

TEST(SecretTokenStore, KeepsThePairAcrossStoreObjects) {
  if (!in_private_keyring()) GTEST_SKIP() << "needs run_with_keyring.sh";
  system_token_store()->clear();
  EXPECT_FALSE(system_token_store()->load());

  ASSERT_TRUE(system_token_store()->save({"access-1", "refresh-1"}).ok());
  ASSERT_TRUE(system_token_store()->save({"access-2", "refresh-2"}).ok());
  // A new object reads what the keyring holds, not what an object remembers.
  EXPECT_EQ(system_token_store()->load(), (Tokens{"access-2", "refresh-2"}));

  auto too_long = system_token_store()->save({std::string(kTokensMaxUnits, 'a'), ""});
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().code, code::KEYRING);
  EXPECT_EQ(system_token_store()->load(), (Tokens{"access-2", "refresh-2"}));

  system_token_store()->clear();
  EXPECT_FALSE(system_token_store()->load());
  system_token_store()->clear();
}

TEST(SecretTokenStore, AnUnreachableServiceIsAKeyringErrorThatSaysWhatIsMissing) {
  if (!without_secret_service()) GTEST_SKIP() << "needs the secret_service_missing ctest run";
  auto r = system_token_store()->save({"a", "r"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, code::KEYRING);
  EXPECT_NE(r.error().detail.find("Secret Service"), std::string::npos) << r.error().detail;
  EXPECT_FALSE(system_token_store()->load());
  system_token_store()->clear();
}

}  // namespace
}  // namespace vistora
