// Spending of fakecloud: every charged job is booked on today's date, and a
// test books past spending through `record_spending` (or POST /_test/spend
// from another process). The usage summary answers the bookings of the last `days` days,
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

void FakeService::book_spending(const std::string& email, int64_t credits, int days_ago) {
  spent_[email].emplace_back(local_day(days_ago), credits);
}

void FakeService::record_spending(const std::string& email, int64_t credits, int days_ago) {
  std::lock_guard lock(mu_);
  book_spending(email, credits, days_ago);
}

ServiceAnswer FakeService::usage_summary(Call& call) {
  const std::string& query = call.request.query;
  int days = 30;
  if (query.starts_with("days=")) days = std::max(1, std::atoi(query.c_str() + 5));
  std::string oldest = local_day(days - 1);
  std::map<std::string, int64_t> by_day;
  int64_t calls = 0, total = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [day, credits] : spent_[call.email]) {
      if (day < oldest) continue;
      by_day[day] += credits;
      total += credits;
      ++calls;
    }
  }
  Json items = Json::array();
  for (const auto& [day, credits] : by_day) items.push_back({{"day", day}, {"credits", credits}});
  return reply(200, Json{{"days", days}, {"total_calls", calls}, {"total_credits", total}, {"items", items}});
}

}  // namespace fakecloud
