#pragma once
// The unscripted behaviour of fakecloud: a small, believable cloud service.
// Any e-mail and password sign in (a new account has 100 credits and the free
// plan); bearer paths need a live access token (else 401 E_AUTH); refresh
// rotates the pair; a generation job reports "running" for two polls, then
// "succeeded" with a real MP4 or PNG pictures served under /files/; uploads are
// kept and served there too; a credit order is paid through its pay-mock path
// (fake_orders.cpp). Unknown paths answer 404 E_NOT_FOUND.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/sample_media.hpp"

namespace fakecloud {

struct ServiceAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A JSON answer, and the service's error answer {"code","message"}.
ServiceAnswer reply(int status, const Json& body);
ServiceAnswer error(int status, const char* code, std::string message);
// A body's text or integer field; empty text or `fallback` when absent or of another type.
std::string text_of(const Json& body, const char* key);
int64_t int_of(const Json& body, const char* key, int64_t fallback);

struct TokenPair {
  std::string access;
  std::string refresh;
};

// YYYY-MM-DD of the local calendar day `days_ago` days before today, the day
// on which fakecloud books spending.
std::string local_day(int days_ago);

class FakeService {
 public:
  explicit FakeService(std::string base_url) : base_url_(std::move(base_url)) {}

  ServiceAnswer answer(const LoggedRequest& request);

  // Signs `email` in (making the account when new) and answers a fresh pair.
  TokenPair sign_in(const std::string& email);
  // Every access token issued so far is refused from now on; refresh tokens stay good.
  void expire_access_tokens();
  int64_t credits(const std::string& email);
  // Makes the sample media now instead of at the first job; answers why any
  // could not be made.
  std::vector<std::string> prepare_media();
  // The bytes of a file uploaded to this service, by the URL it answered
  // (speech audio sent for recognition among them); nothing for another URL.
  std::optional<std::string> stored_file(const std::string& url);
  // Charges the signed-in account for a job submission answered by a test's
  // script instead of the service, so a double submission shows in the balance.
  void charge_submission(const LoggedRequest& request);
  void grant_credits(const std::string& email, int64_t credits);
  // Books `credits` as spent by `email` `days_ago` days before today (local
  // calendar); the usage summary reports every booking, charged jobs among them.
  void record_spending(const std::string& email, int64_t credits, int days_ago = 0);

  struct Account {
    std::string user_id, email, password, nickname;
    int64_t credits = 100;
  };
  struct Job {
    std::string kind;
    int64_t n = 1;
    int polls = 0;
  };
  struct StoredFile {
    std::string bytes, content_type;
  };

 private:
  struct Call {
    const LoggedRequest& request;
    std::vector<std::string> groups;  // the route pattern's captures
    Json body;
    std::string email;  // the signed-in account on bearer paths
  };
  using Route = ServiceAnswer (FakeService::*)(Call&);
  struct RouteEntry {
    const char* method;
    const char* pattern;
    bool bearer;
    Route route;
  };
  static const RouteEntry kRoutes[];

  TokenPair issue(const std::string& email);
  ServiceAnswer sign_in_reply(const std::string& email);
  std::string file_url(const std::string& id) const { return base_url_ + "/files/" + id; }

  ServiceAnswer healthz(Call&);
  ServiceAnswer register_account(Call&);
  ServiceAnswer login(Call&);
  ServiceAnswer accepted(Call&);
  ServiceAnswer logout(Call&);
  ServiceAnswer refresh(Call&);
  ServiceAnswer me(Call&);
  ServiceAnswer models(Call&);
  ServiceAnswer estimate(Call&);
  ServiceAnswer usage_summary(Call&);                                           // fake_usage.cpp
  void book_spending(const std::string& email, int64_t credits, int days_ago);  // mu_ held
  ServiceAnswer orders_list(Call&);
  ServiceAnswer order_create(Call&);
  ServiceAnswer order_get(Call&);
  ServiceAnswer order_pay(Call&);
  ServiceAnswer order_pay_mock(Call&);
  ServiceAnswer upload(Call&);
  ServiceAnswer job_create(Call&);
  ServiceAnswer job_get(Call&);
  ServiceAnswer styles(Call&);
  ServiceAnswer llm_complete(Call&);
  ServiceAnswer tts(Call&);
  ServiceAnswer voices(Call&);
  ServiceAnswer voice_clone(Call&);
  ServiceAnswer voice_clone_status(Call&);
  ServiceAnswer subtitle(Call&);
  ServiceAnswer recognize_speech(const Json& body);  // fake_subtitle.cpp
  Json* own_order(const Call& call);                 // fake_orders.cpp, under the lock
  ServiceAnswer file(Call&);

  std::string base_url_;
  SampleMedia media_;
  std::mutex mu_;
  uint64_t next_id_ = 1;
  std::map<std::string, Account> accounts_;         // by e-mail
  std::map<std::string, std::string> access_;       // live access token → e-mail
  std::map<std::string, std::string> refresh_;      // live refresh token → e-mail
  std::map<std::string, Job> jobs_;                 // by id
  std::map<std::string, Json> orders_;              // by id
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> spent_;  // e-mail → (YYYY-MM-DD, credits)
  std::map<std::string, StoredFile> files_;         // by id
};

}  // namespace fakecloud
