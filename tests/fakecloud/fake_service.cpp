/*
 * Plays the cloud service in memory: a table maps method and path to a handler, and each handler
 * answers with a status and mostly JSON. A request is matched, its bearer token is turned into an
 * account email where the route needs one, and the handler then works on that email. Accounts,
 * tokens, jobs, files and the id counter are shared between requests and guarded by one mutex,
 * which handlers take themselves. Jobs finish after a few polls and hand out addresses of sample
 * media, which the file route then serves.
 */
#include "fakecloud/fake_service.hpp"

#include <cstdio>
#include <random>
#include <regex>
#include <vector>

#include "core/hashing.hpp"
#include "fakecloud/fake_llm.hpp"

namespace fakecloud {

// The content type is left at its default here; only the file route sets its own.
ServiceAnswer reply(int status, const Json& body) { return {status, vistora::json_dump(body)}; }

ServiceAnswer error(int status, const char* code, std::string message) {
  return reply(status, Json{{"code", code}, {"message", std::move(message)}});
}

// A body that is no object, a missing key and a value of another type all give "", so handlers
// need only test for empty.
std::string text_of(const Json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                        : std::string();
}

// Only JSON integers count, so 5.0 or "5" gives the fallback. The value is not range checked;
// callers that need a minimum apply it themselves.
int64_t int_of(const Json& body, const char* key, int64_t fallback) {
  return body.is_object() && body.contains(key) && body[key].is_number_integer() ? body[key].get<int64_t>()
                                                                                : fallback;
}

namespace {

// Sixteen hex digits and the closing null fill the 17 chars. Each thread has its own generator, so
// threads share no generator state.
std::string random_hex() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

// Each kind marks exactly one model as the default; keep that when adding entries.
Json models_catalogue() {
  return Json::parse(R"({
    "video": [{"id": "fake-video-1", "name": "Fake Video", "is_default": true,
               "max_duration_s": 10, "max_ref_images": 4, "resolutions": ["720p", "1080p"]},
              {"id": "fake-video-pro", "name": "Fake Video Pro", "is_default": false,
               "max_duration_s": 15, "max_ref_images": 9, "resolutions": ["720p", "1080p"]}],
    "image": [{"id": "fake-image-1", "name": "Fake Image", "is_default": true}],
    "llm": [{"id": "fake-llm-1", "name": "Fake Writer", "is_default": true}]
  })");
}

}  // namespace

// Each row holds the method, a path pattern, whether a bearer token is required, and the handler.
// A pattern must match the whole path, so "/v1/orders" does not catch "/v1/orders/ord-1/pay" and
// the order of the rows does not matter here. The bracketed part becomes the handler's first
// group.
const FakeService::RouteEntry FakeService::kRoutes[] = {
    {"GET", "/healthz", false, &FakeService::healthz},
    {"POST", "/v1/auth/register", false, &FakeService::register_account},
    {"POST", "/v1/auth/login", false, &FakeService::login},
    {"POST", "/v1/auth/password/forgot", false, &FakeService::accepted},
    {"POST", "/v1/auth/password/reset", false, &FakeService::accepted},
    {"POST", "/v1/auth/logout", false, &FakeService::logout},
    {"POST", "/v1/auth/refresh", false, &FakeService::refresh},
    {"GET", "/v1/me", true, &FakeService::me},
    {"GET", "/v1/ai/models", true, &FakeService::models},
    {"POST", "/v1/ai/estimate", true, &FakeService::estimate},
    {"GET", "/v1/ai/usage/summary", true, &FakeService::usage_summary},
    {"GET", "/v1/orders", true, &FakeService::orders_list},
    {"POST", "/v1/orders", true, &FakeService::order_create},
    {"GET", "/v1/orders/([^/]+)", true, &FakeService::order_get},
    {"POST", "/v1/orders/([^/]+)/pay", true, &FakeService::order_pay},
    {"POST", "/v1/orders/([^/]+)/pay-mock", true, &FakeService::order_pay_mock},
    {"POST", "/v1/events", true, &FakeService::accepted},
    {"POST", "/v1/upload", true, &FakeService::upload},
    {"POST", "/v1/ai/jobs", true, &FakeService::job_create},
    {"GET", "/v1/ai/jobs/([^/]+)", true, &FakeService::job_get},
    {"GET", "/v1/styles", true, &FakeService::styles},
    {"POST", "/v1/ai/llm/complete", true, &FakeService::llm_complete},
    {"POST", "/v1/ai/tts", true, &FakeService::tts},
    {"GET", "/v1/ai/voices", true, &FakeService::voices},
    {"POST", "/v1/ai/voice/clone", true, &FakeService::voice_clone},
    {"GET", "/v1/ai/voice/clone/status", true, &FakeService::voice_clone_status},
    {"POST", "/v1/ai/subtitle", true, &FakeService::subtitle},
    {"GET", "/files/([^/]+)", false, &FakeService::file},
};

ServiceAnswer FakeService::answer(const LoggedRequest& request) {
  for (const auto& entry : kRoutes) {
    std::smatch m;
    if (request.method != entry.method || !std::regex_match(request.path, m, std::regex(entry.pattern)))
      continue;
    Call call{request, {}, request.json(), {}};
    // Match 0 is the whole path, so the captured parts start at 1 and land in groups from index 0.
    for (size_t i = 1; i < m.size(); ++i) call.groups.push_back(m[i].str());
    std::unique_lock lock(mu_);
    if (entry.bearer) {
      auto auth = request.header("Authorization").value_or("");
      // "Bearer " is 7 chars long. A missing header or another scheme ends up like an unknown
      // token and gets 401.
      auto live = auth.starts_with("Bearer ") ? access_.find(auth.substr(7)) : access_.end();
      if (live == access_.end()) return error(401, "E_AUTH", "access token not accepted");
      call.email = live->second;
    }
    // Handlers lock mu_ themselves, so it is let go before the call.
    lock.unlock();
    return (this->*entry.route)(call);
  }
  // A known path with the wrong method ends here too, as 404.
  return error(404, "E_NOT_FOUND", "no such path: " + request.method + " " + request.path);
}

// The caller must hold mu_. Earlier tokens of the account stay valid, so several clients can be
// signed in at once.
TokenPair FakeService::issue(const std::string& email) {
  TokenPair pair{"at-" + random_hex(), "rt-" + random_hex()};
  access_[pair.access] = email;
  refresh_[pair.refresh] = email;
  return pair;
}

// Signs in without a password, creating the account with 100 credits on first use. The stored
// password is then empty, and the first login sets it.
TokenPair FakeService::sign_in(const std::string& email) {
  std::lock_guard lock(mu_);
  auto& account = accounts_[email];
  // The lookup above makes a blank entry for an unknown email, and an empty user_id is what marks
  // it as new.
  if (account.user_id.empty()) account = {"user-" + std::to_string(next_id_++), email, "", email, 100};
  return issue(email);
}

// Refresh tokens are kept, so a client that gets 401 afterwards can still obtain a new pair.
void FakeService::expire_access_tokens() {
  std::lock_guard lock(mu_);
  access_.clear();
}

int64_t FakeService::credits(const std::string& email) {
  std::lock_guard lock(mu_);
  // The count comes first because operator[] alone would create an account for an unknown email.
  return accounts_.count(email) ? accounts_[email].credits : 0;
}

// Asks for each kind of sample up front and collects the reasons for those that could not be made.
// An empty list means all three are there.
std::vector<std::string> FakeService::prepare_media() {
  std::vector<std::string> errors;
  for (auto kind : {SampleKind::Video, SampleKind::Picture, SampleKind::Speech})
    if (auto made = media_.get(kind); !made.bytes) errors.push_back(made.error);
  return errors;
}

// The caller must hold mu_ and have created the account already.
ServiceAnswer FakeService::sign_in_reply(const std::string& email) {
  TokenPair pair = issue(email);
  return reply(200, Json{{"user_id", accounts_[email].user_id},
                         {"tokens", {{"access_token", pair.access}, {"refresh_token", pair.refresh}}}});
}

ServiceAnswer FakeService::healthz(Call&) { return reply(200, Json{{"ok", true}}); }

ServiceAnswer FakeService::register_account(Call& call) {
  std::string email = text_of(call.body, "email"), password = text_of(call.body, "password");
  if (email.empty() || password.empty()) return error(400, "E_PARAM", "email and password are required");
  std::lock_guard lock(mu_);
  if (accounts_.count(email)) return error(409, "E_CONFLICT", "email already registered");
  std::string nickname = text_of(call.body, "nickname");
  // A missing nickname falls back to the email. The account starts with 100 credits, as in the
  // other ways of signing in.
  accounts_[email] = {"user-" + std::to_string(next_id_++), email, password, nickname.empty() ? email : nickname, 100};
  return sign_in_reply(email);
}

// An unknown email is registered on the spot with the password given, so a login works without
// registering first.
ServiceAnswer FakeService::login(Call& call) {
  std::string email = text_of(call.body, "email"), password = text_of(call.body, "password");
  if (email.empty() || password.empty()) return error(400, "E_PARAM", "email and password are required");
  std::lock_guard lock(mu_);
  auto& account = accounts_[email];
  if (account.user_id.empty()) account = {"user-" + std::to_string(next_id_++), email, password, email, 100};
  // An empty stored password accepts whatever is sent, and the line below then fixes it. After
  // sign_in, a login with "a" succeeds and a later one with "b" gets 401.
  if (!account.password.empty() && account.password != password)
    return error(401, "E_AUTH", "wrong email or password");
  account.password = password;
  return sign_in_reply(email);
}

// Shared by the password and event routes, which need only a positive answer; the request is not
// looked at.
ServiceAnswer FakeService::accepted(Call&) { return reply(200, Json{{"ok", true}}); }

ServiceAnswer FakeService::logout(Call& call) {
  std::lock_guard lock(mu_);
  // Erasing an unknown token does nothing, so logging out twice also answers 200. Access tokens
  // are not touched.
  refresh_.erase(text_of(call.body, "refresh_token"));
  return reply(200, Json{{"ok", true}});
}

ServiceAnswer FakeService::refresh(Call& call) {
  std::lock_guard lock(mu_);
  auto it = refresh_.find(text_of(call.body, "refresh_token"));
  if (it == refresh_.end()) return error(401, "E_AUTH", "refresh token not accepted");
  // Copied before the erase, which destroys the string the iterator points to.
  std::string email = it->second;
  // A refresh token works once: the caller must keep the new one from this reply, as sending the
  // old one again gives 401.
  refresh_.erase(it);
  TokenPair pair = issue(email);
  return reply(200, Json{{"tokens", {{"access_token", pair.access}, {"refresh_token", pair.refresh}}}});
}

ServiceAnswer FakeService::me(Call& call) {
  std::lock_guard lock(mu_);
  const auto& a = accounts_[call.email];
  return reply(200, Json{{"user_id", a.user_id},
                         {"email", a.email},
                         {"nickname", a.nickname},
                         {"plan", "free"},
                         {"credits_balance", a.credits}});
}

ServiceAnswer FakeService::models(Call&) { return reply(200, models_catalogue()); }

ServiceAnswer FakeService::estimate(Call& call) {
  std::string kind = text_of(call.body, "kind");
  // A video is priced by length and pictures by number: 5 seconds give 10 credits, 3 pictures give
  // 6, and other kinds 1.
  int64_t credits = kind == "video" ? 2 * int_of(call.body, "duration_s", 5) : kind == "image" ? 2 * int_of(call.body, "n", 1) : 1;
  // credits() takes mu_ itself, so this handler does not hold it.
  int64_t balance = this->credits(call.email);
  return reply(200, Json{{"credits", credits}, {"kind", kind}, {"balance", balance}, {"sufficient", balance >= credits}});
}

ServiceAnswer FakeService::upload(Call& call) {
  // Decoding needs no shared state and is done before the lock is taken.
  auto bytes = vistora::base64_decode(text_of(call.body, "data_base64"));
  if (!bytes) return error(400, "E_PARAM", "data_base64 is not Base64");
  std::lock_guard lock(mu_);
  std::string id = "up-" + std::to_string(next_id_++);
  files_[id] = {std::move(*bytes), "application/octet-stream"};
  return reply(200, Json{{"url", file_url(id)}});
}

namespace {
// What a submission costs: 10 credits a video, 2 a picture.
int64_t job_cost(const Json& body) {
  std::string kind = text_of(body, "kind");
  // Counts below 1 are raised to 1, so 3 pictures cost 6 credits and 0 still cost 2. Whatever is
  // not "image", an empty kind included, costs 10.
  return kind == "image" ? 2 * std::max<int64_t>(1, int_of(body, "n", 1)) : 10;
}
}  // namespace

// Takes the credits for a submission and books them without creating a job. It gets the raw
// request rather than a Call, so it looks up the token itself and does nothing when the token is
// not live.
void FakeService::charge_submission(const LoggedRequest& request) {
  auto auth = request.header("Authorization").value_or("");
  std::lock_guard lock(mu_);
  auto live = auth.starts_with("Bearer ") ? access_.find(auth.substr(7)) : access_.end();
  if (live == access_.end()) return;
  accounts_[live->second].credits -= job_cost(request.json());
  book_spending(live->second, job_cost(request.json()), 0);
}

void FakeService::grant_credits(const std::string& email, int64_t credits) {
  std::lock_guard lock(mu_);
  accounts_[email].credits += credits;
}

ServiceAnswer FakeService::job_create(Call& call) {
  std::string kind = text_of(call.body, "kind");
  if (kind.empty()) kind = "video";
  // Same lower limit as in job_cost, so the number of pictures delivered agrees with the number
  // paid for.
  int64_t n = std::max<int64_t>(1, int_of(call.body, "n", 1));
  int64_t cost = job_cost(call.body);
  std::lock_guard lock(mu_);
  auto& account = accounts_[call.email];
  // Check and deduction happen under one lock, so two submissions at once cannot spend the same
  // credits. A refused job changes nothing.
  if (account.credits < cost) return error(402, "E_INSUFFICIENT_CREDITS", "not enough credits");
  account.credits -= cost;
  book_spending(call.email, cost, 0);
  std::string id = "job-" + std::to_string(next_id_++);
  jobs_[id] = {kind, n, 0};
  return reply(200, Json{{"id", id}, {"status", "queued"}, {"cost_credits", cost}});
}

ServiceAnswer FakeService::job_get(Call& call) {
  std::unique_lock lock(mu_);
  auto it = jobs_.find(call.groups[0]);
  if (it == jobs_.end()) return error(404, "E_NOT_FOUND", "no such job");
  // The copy keeps the poll count from before the increase. The first two polls see 0 and 1 and
  // report running; the third sees 2 and gets the result.
  Job job = it->second;
  ++it->second.polls;
  // Getting the sample can take a while, so other requests are not held up meanwhile. From here on
  // only the copy of the job is used.
  lock.unlock();
  Json status{{"id", call.groups[0]}};
  if (job.polls < 2) {
    status["status"] = "running";
    return reply(200, status);
  }
  SampleKind kind = job.kind == "image" ? SampleKind::Picture : SampleKind::Video;
  auto made = media_.get(kind);
  if (!made.bytes) {
    status["status"] = "failed";
    status["error_code"] = "E_PROVIDER";
    status["error_msg"] = made.error;
    return reply(200, status);
  }
  std::string file_id = kind == SampleKind::Video ? "sample.mp4" : "sample.png";
  lock.lock();
  // Finished jobs of a kind share one stored file, and try_emplace leaves it alone when it is
  // already there.
  files_.try_emplace(file_id, StoredFile{*made.bytes, SampleMedia::content_type(kind)});
  lock.unlock();
  status["status"] = "succeeded";
  if (kind == SampleKind::Video) {
    status["result"] = {{"video_url", file_url(file_id)}};
  } else {
    Json urls = Json::array();
    // The number makes the addresses differ although the picture is the same: n = 2 gives ?n=0 and
    // ?n=1.
    for (int64_t i = 0; i < job.n; ++i) urls.push_back(file_url(file_id) + "?n=" + std::to_string(i));
    status["result"] = {{"image_urls", urls}};
  }
  return reply(200, status);
}

ServiceAnswer FakeService::styles(Call&) {
  struct Entry {
    const char *id, *name, *prompt;
  };
  static constexpr Entry kStyles[] = {
      {"style-ink", "Ink wash", "ink wash painting, soft edges"},
      {"style-neon", "Neon night", "neon lights, rain, night city"},
      {"style-film", "Film noir", "black and white, hard shadows, 1940s"},
  };
  // Every preview is the sample picture under the style's own file name; an
  // empty address when ffmpeg could not make it.
  auto picture = media_.get(SampleKind::Picture);
  // The picture was fetched before mu_ is taken, so the lock covers only the storing of files.
  Json items = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& style : kStyles) {
    std::string file_id = std::string(style.id) + ".png";
    if (picture.bytes)
      files_.try_emplace(file_id, StoredFile{*picture.bytes, SampleMedia::content_type(SampleKind::Picture)});
    items.push_back({{"id", style.id},
                     {"name", style.name},
                     {"prompt", style.prompt},
                     {"image_url", picture.bytes ? file_url(file_id) : ""}});
  }
  return reply(200, Json{{"items", items}});
}

ServiceAnswer FakeService::llm_complete(Call& call) {
  // The content is one string even when the model answers in JSON, so the caller has to parse it a
  // second time.
  return reply(200, Json{{"content", fake_llm_content(call.body)}});
}

ServiceAnswer FakeService::tts(Call& call) {
  auto made = media_.get(SampleKind::Speech);
  if (!made.bytes) return error(500, "E_PROVIDER", made.error);
  // size() counts bytes, so a Chinese character in UTF-8 adds three.
  int64_t chars = static_cast<int64_t>(text_of(call.body, "text").size());
  return reply(200, Json{{"audio_base64", vistora::base64_encode(*made.bytes)}, {"chars", chars}, {"credits", 1}});
}

ServiceAnswer FakeService::voices(Call&) {
  return reply(200, Json{{"cloned", Json::array()},
                         {"presets",
                          {{{"id", "fake-voice-f"}, {"name", "Lan"}, {"gender", "female"}, {"tag", "calm"}},
                           {{"id", "fake-voice-m"}, {"name", "Yu"}, {"gender", "male"}, {"tag", "warm"}}}}});
}

ServiceAnswer FakeService::voice_clone(Call& call) {
  std::lock_guard lock(mu_);
  // The lock is for the shared id counter; the voice itself is not stored, so the status route has
  // nothing to look up.
  return reply(200, Json{{"speaker_id", "spk-" + std::to_string(next_id_++)},
                         {"name", text_of(call.body, "name")},
                         {"status", "training"}});
}

// Answers ready on the first question, whichever speaker is asked about.
ServiceAnswer FakeService::voice_clone_status(Call&) { return reply(200, Json{{"status", "ready"}}); }

ServiceAnswer FakeService::subtitle(Call& call) { return recognize_speech(call.body); }

// The route needs no token, so an address from a reply can be opened as it is. A sample becomes
// available only once a finished job or the style list has stored it.
ServiceAnswer FakeService::file(Call& call) {
  std::lock_guard lock(mu_);
  auto it = files_.find(call.groups[0]);
  if (it == files_.end()) return error(404, "E_NOT_FOUND", "no such file");
  // Raw bytes with the stored type, in place of the JSON used by the other replies.
  return {200, it->second.bytes, it->second.content_type};
}

}  // namespace fakecloud
