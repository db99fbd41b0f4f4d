/*
 * Checks which addresses count as public and which servers a restricted call may reach. One table
 * feeds address texts to is_public_address; the other tests make real calls against FakeCloud
 * servers on local ports and judge them by the outcome and by the servers' request logs. Replies
 * are scripted before the call that asks for them, and the logs are read after it, because an
 * empty log is the proof that nothing was sent.
 */
#include "cloud/http_transfer.hpp"

#include <gtest/gtest.h>

#include "fakecloud/fake_cloud.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using fakecloud::Reply;

TEST(PublicAddresses, OnlyWhatThePublicInternetRoutesIsPublic) {
  struct Case {
    const char* ip;
    bool public_;
  } cases[] = {
      {"93.184.216.34", true},    {"8.8.8.8", true},          {"172.32.0.1", true},
      {"100.128.0.1", true},      {"2606:4700::1111", true},  {"::ffff:8.8.8.8", true},
      {"0.0.0.0", false},         {"127.0.0.1", false},       {"127.8.9.10", false},
      {"10.1.2.3", false},        {"172.16.0.1", false},      {"172.31.255.254", false},
      {"192.168.1.1", false},     {"169.254.169.254", false}, {"100.64.0.1", false},
      {"224.0.0.1", false},       {"255.255.255.255", false}, {"192.0.2.5", false},
      {"::", false},              {"::1", false},             {"fe80::1", false},
      {"fd00::1", false},         {"fc12::1", false},         {"ff02::1", false},
      {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"64:ff9b::a00:1", false},
      {"::127.0.0.1", false},     {"localhost", false},       {"", false},
      {"1.2.3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_address(c.ip), c.public_) << c.ip;
}

// A public-only GET of `url` that must fail before anything reaches a server.
HttpOutcome public_get(const std::string& url) {
  // No sink is needed, since these calls must end before a body arrives.
  HttpCall call = download_call(url, nullptr);
  call.public_only = true;
  return http_perform(call);
}

TEST(PublicOnlyCalls, NeverReachThisComputerOrLeaveTls) {
  FakeCloud here;
  here.script("GET", "/files/a.mp4", Reply::text(200, "local"));
  here.script("GET", "/hop", Reply::redirect("https://127.0.0.1:" + std::to_string(here.port()) + "/files/a.mp4"));
  const std::string port = std::to_string(here.port());
  struct Case {
    std::string url;
    const char* says;
  } cases[] = {
      {"https://127.0.0.1:" + port + "/files/a.mp4", "not a public internet address"},
      {"https://localhost:" + port + "/files/a.mp4", "not a public internet address"},
      {"https://[::1]:" + port + "/files/a.mp4", "not a public internet address"},
      {"https://10.0.0.1/files/a.mp4", "not a public internet address"},
      {"https://169.254.169.254/latest/meta-data", "not a public internet address"},
      {here.base_url() + "/files/a.mp4", nullptr},
      {here.base_url() + "/hop", nullptr},
  };
  for (const auto& c : cases) {
    HttpOutcome outcome = public_get(c.url);
    EXPECT_EQ(outcome.status, 0) << c.url;
    EXPECT_TRUE(outcome.source_error || outcome.transport_error) << c.url;
    // Rows with a null text accept either kind of error; the others must be refused as a source
    // error that names the reason.
    if (c.says) {
      ASSERT_TRUE(outcome.source_error) << c.url;
      EXPECT_EQ(outcome.source_error->code, code::NETWORK);
      EXPECT_NE(outcome.source_error->detail.find(c.says), std::string::npos) << outcome.source_error->detail;
    }
  }
  // Both paths scripted above would have answered, so the empty log shows that not even the first
  // hop to /hop was made.
  EXPECT_TRUE(here.requests().empty());
}

TEST(SameOriginRedirects, StayOnTheServerAsked) {
  FakeCloud first, other;
  other.script("GET", "/x", Reply::text(200, "elsewhere"));
  first.script("GET", "/away", Reply::redirect(other.base_url() + "/x"));
  // A relative target resolves against the server that sent it, so it keeps the origin.
  first.script("GET", "/near", Reply::redirect("/x"));
  first.script("GET", "/x", Reply::text(200, "here"));
  auto get = [](const std::string& url, std::string& body) {
    HttpCall call = download_call(url, [&](std::string_view chunk) -> Status {
      body.append(chunk);
      return {};
    });
    call.same_origin_redirects_only = true;
    return http_perform(call);
  };
  std::string body;
  HttpOutcome away = get(first.base_url() + "/away", body);
  ASSERT_TRUE(away.source_error);
  EXPECT_NE(away.source_error->detail.find("redirect to another server"), std::string::npos);
  // The refusal has to come before the second server is contacted, not after its reply.
  EXPECT_TRUE(other.requests().empty());
  HttpOutcome near = get(first.base_url() + "/near", body);
  EXPECT_EQ(near.status, 200);
  // Both calls append to the same body, so this also shows that the refused redirect delivered no
  // bytes.
  EXPECT_EQ(body, "here");
}

}  // namespace
}  // namespace vistora
