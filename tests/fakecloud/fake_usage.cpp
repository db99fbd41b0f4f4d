// Spending of fakecloud: every charged job is booked on today's date, and a
// test books past spending through POST /fake/spending {email, credits,
// days_ago}. The usage summary answers the bookings of the last `days` days,
// one item a day, on this computer's local calendar.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "fakecloud/fake_service.hpp"

namespace fakecloud {

std::string local_day(int days_ago) {
  std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days_ago) * 86400;
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

namespace {

ServiceAnswer json_reply(int status, const Json& body) { return {status, vistora::json_dump(body)}; }

}  // namespace

void FakeService::book_spending(const std::string& email, int64_t credits, int days_ago) {
  spent_[email].emplace_back(local_day(days_ago), credits);
}

void FakeService::record_spending(const std::string& email, int64_t credits, int days_ago) {
  std::lock_guard lock(mu_);
  book_spending(email, credits, days_ago);
}

ServiceAnswer FakeService::usage_reply(const std::string& email, const std::string& query) {
  int days = 30;
  if (query.starts_with("days=")) days = std::max(1, std::atoi(query.c_str() + 5));
  std::string oldest = local_day(days - 1);
  std::map<std::string, int64_t> by_day;
  int64_t calls = 0, total = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [day, credits] : spent_[email]) {
      if (day < oldest) continue;
      by_day[day] += credits;
      total += credits;
      ++calls;
    }
  }
  Json items = Json::array();
  for (const auto& [day, credits] : by_day) items.push_back({{"day", day}, {"credits", credits}});
  return json_reply(200, Json{{"days", days}, {"total_calls", calls}, {"total_credits", total}, {"items", items}});
}

ServiceAnswer FakeService::spending_reply(const Json& body) {
  bool readable = body.is_object() && body.contains("email") && body["email"].is_string() &&
                  body.contains("credits") && body["credits"].is_number_integer();
  int64_t days_ago = readable && body.contains("days_ago") && body["days_ago"].is_number_integer() ? body["days_ago"].get<int64_t>() : 0;
  if (!readable || days_ago < 0 || days_ago > 3660)
    return json_reply(400, Json{{"code", "E_PARAM"}, {"message", "email, credits and days_ago (0-3660) are required"}});
  record_spending(body["email"].get<std::string>(), body["credits"].get<int64_t>(), static_cast<int>(days_ago));
  return json_reply(200, Json{{"ok", true}});
}

}  // namespace fakecloud
