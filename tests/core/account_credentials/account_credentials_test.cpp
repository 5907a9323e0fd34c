// The account's secrets without a Secret Service: the private profile file. The Secret Service
// itself is exercised through mirel_invoke under a private D-Bus session
// (tests/commands/account_credentials).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/account_credentials/account_credentials.h"
#include "core/account_credentials/credential_stores.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::account_credentials {
namespace {

namespace fs = std::filesystem;

class AccountCredentialFile : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", (home_.path() / "profile").string());
    // No session bus: the file is the store.
    env_.set("DBUS_SESSION_BUS_ADDRESS", "");
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
  }
  fs::path file() const { return home_.path() / "profile" / "credentials" / "account.json"; }

  testing::ScopedEnv env_;
  testing::TempDir home_;
  testing::TempDir runtime_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(AccountCredentialFile, KeepsEachSecretUnderItsKindAndKeyInAPrivateFile) {
  const CredentialAddress password{CredentialKind::password, "mirel_ai.remoteAgent"};
  const CredentialAddress token{CredentialKind::device_trust_token, "ws://127.0.0.1:1/account\nalice\npc-1"};
  const CredentialAddress other_token{CredentialKind::device_trust_token, "mirel_ai.remoteAgent"};
  EXPECT_FALSE(read_account_credential(password).value().has_value());

  ASSERT_TRUE(write_account_credential(password, SecretText("hunter2")).ok());
  ASSERT_TRUE(write_account_credential(token, SecretText("token-1")).ok());
  ASSERT_TRUE(write_account_credential(token, SecretText("token-2")).ok());  // replaced, not added
  EXPECT_EQ(read_account_credential(password).value()->reveal(), "hunter2");
  EXPECT_EQ(read_account_credential(token).value()->reveal(), "token-2");
  EXPECT_FALSE(read_account_credential(other_token).value().has_value());  // same key, other kind

  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(file().parent_path()), 0700u);
  const std::string text = testing::read_whole_file(file());
  EXPECT_EQ(text.find("token-1"), std::string::npos);

  EXPECT_TRUE(delete_account_credential(token).value());
  EXPECT_FALSE(delete_account_credential(token).value());
  EXPECT_FALSE(read_account_credential(token).value().has_value());
  EXPECT_EQ(read_account_credential(password).value()->reveal(), "hunter2");
}

TEST_F(AccountCredentialFile, RefusesBadInputAndNeverEchoesTheSecret) {
  const CredentialAddress password{CredentialKind::password, "k"};
  EXPECT_EQ(parse_credential_kind("Password").error().message, "Unknown account credential kind");
  EXPECT_FALSE(write_account_credential({CredentialKind::password, ""}, SecretText("x")).ok());
  EXPECT_FALSE(write_account_credential({CredentialKind::password, std::string(4097, 'k')}, SecretText("x")).ok());
  EXPECT_FALSE(write_account_credential(password, SecretText("")).ok());
  const std::string with_nul("se\0cret", 7);
  auto refused = write_account_credential(password, SecretText(with_nul));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message.find("se"), std::string::npos);

  // A damaged file: reading fails without quoting it; writing replaces it.
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"credentials":[{"kind":"password","key":"k","secret":"old-secret")";
  auto unreadable = read_account_credential(password);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message.find("old-secret"), std::string::npos);
  EXPECT_NE(unreadable.error().message.find("is unreadable"), std::string::npos);
  ASSERT_TRUE(write_account_credential(password, SecretText("new-secret")).ok());
  EXPECT_EQ(read_account_credential(password).value()->reveal(), "new-secret");
}

TEST_F(AccountCredentialFile, RefusesLinksInsteadOfFollowingThem) {
  const CredentialAddress password{CredentialKind::password, "k"};
  testing::TempDir elsewhere;
  fs::create_directories(home_.path() / "profile");
  fs::create_directory_symlink(elsewhere.path(), home_.path() / "profile" / "credentials");
  EXPECT_FALSE(write_account_credential(password, SecretText("s")).ok());
  EXPECT_FALSE(read_account_credential(password).ok());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  fs::remove(home_.path() / "profile" / "credentials");
  fs::create_directories(file().parent_path());
  std::ofstream(elsewhere.path() / "target.json") << R"({"version":1,"credentials":[]})";
  fs::create_symlink(elsewhere.path() / "target.json", file());
  EXPECT_FALSE(read_account_credential(password).ok());
  EXPECT_FALSE(write_account_credential(password, SecretText("s")).ok());
  EXPECT_EQ(testing::read_whole_file(elsewhere.path() / "target.json"), R"({"version":1,"credentials":[]})");
}

}  // namespace
}  // namespace mirel::account_credentials
