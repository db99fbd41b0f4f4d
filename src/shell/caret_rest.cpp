#include "shell/caret_rest.hpp"

#include <algorithm>

namespace vistora {

bool CaretRest::on_input(Clock::time_point now) {
  last_input_ = std::max(last_input_, now);
  bool was_resting = resting_;
  resting_ = false;
  return was_resting;
}

std::chrono::milliseconds CaretRest::until_rest(Clock::time_point now) const {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(last_input_ + timeout_ - now);
  return std::max(left, std::chrono::milliseconds(0));
}

bool CaretRest::rest_if_due(Clock::time_point now) {
  if (resting_ || until_rest(now).count() > 0) return false;
  resting_ = true;
  return true;
}

}  // namespace vistora
