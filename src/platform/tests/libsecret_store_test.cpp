/*
 * Takes one stored token through missing, written, overwritten and removed, each step relying on
 * the state the last one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credential_store.hpp"

namespace tessoly::platform {
namespace {

// Runs only inside the keyring wrapper (see tests/run-with-keyring.sh): it needs a secret
// service on the session bus.
class LibsecretIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from touching any keyring; the variable only has to be
    // set, even to an empty value.
    if (!std::getenv("TESSOLY_KEYRING_TEST")) GTEST_SKIP() << "needs a secret service";
  }
};

TEST_F(LibsecretIntegration, StoresReadsAndRemovesTheToken) {
  LibsecretCredentialStore store;
  (void)store.remove();
  // The removal's result is dropped because a token may or may not be left from an earlier run.
  auto missing = store.read();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::NotFound);

  ASSERT_TRUE(store.write("gho_example").ok());
  auto stored = store.read();
  ASSERT_TRUE(stored.ok()) << stored.error().text;
  EXPECT_EQ(*stored, "gho_example");

  // No removal in between: a second write must replace the token.
  ASSERT_TRUE(store.write("gho_replaced").ok());
  EXPECT_EQ(*store.read(), "gho_replaced");

  ASSERT_TRUE(store.remove().ok());
  auto removed = store.remove();
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().kind, CredentialError::Kind::NotFound) << "a second removal finds nothing";
}

}  // namespace
}  // namespace tessoly::platform
