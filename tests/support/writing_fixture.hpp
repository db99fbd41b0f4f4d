#pragma once
// An application signed in to an in-process fakecloud, with small builders for
// the rows the AI writing commands read, and access to what the model was sent.
#include <optional>
#include <string>
#include <vector>

#include "fakecloud/fake_cloud.hpp"
#include "support/app_fixture.hpp"

namespace vistora {

using Text = std::optional<std::string>;

class WritingFixture : public AppFixture {
 protected:
  void SetUp() override;

  std::string add_project(const std::string& title = "雾港", Text genre = "悬疑", Text logline = "一封信",
                          const std::string& style = "");
  std::string add_episode(const std::string& project_id, int64_t no, Text title = std::nullopt,
                          Text script = std::nullopt, Text recap = std::nullopt,
                          const std::string& status = "planning");
  // An asset whose head version is 1 with `desc` and `persona`.
  std::string add_asset(const std::string& project_id, const std::string& kind, const std::string& name,
                        const std::string& desc = "desc", Text persona = std::nullopt);
  std::string add_shot(const std::string& episode_id, int64_t shot_no, int64_t scene_no,
                       const std::string& action = "", Text dialogue = std::nullopt);

  // The model's next reply is `content`.
  void reply_llm(const std::string& content);
  // Runs one statement with its arguments bound in order.
  template <class... A>
  void sql_run(const std::string& sql, A&&... args) {
    auto conn = app->state.pool->acquire();
    ASSERT_TRUE(conn.ok());
    auto r = (*conn)->run(sql, std::forward<A>(args)...);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().detail;
  }

  // Every completion request body received, oldest first.
  std::vector<Json> llm_bodies() const;
  // The user message of the newest completion request ("" when none came).
  std::string last_prompt() const;
  void sign_out();

  fakecloud::FakeCloud fake;
};

}  // namespace vistora
