/*
 * Sets up an application signed in to a fake cloud service, fills its database with writing data
 * and inspects the requests sent to the language model path. The add_ methods insert rows directly
 * and return the new id, which serves as the parent for the next: project, then episode, then
 * shot, with assets under a project. reply_llm scripts an answer on the path that llm_bodies and
 * last_prompt later read back.
 */
#include "support/writing_fixture.hpp"

#include "core/ids.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {
constexpr const char* kLlmPath = "/v1/ai/llm/complete";
}

void WritingFixture::SetUp() {
  AppFixture::SetUp();
  // Has to follow the base SetUp, which blanks this setting.
  ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", fake.base_url()).ok());
  auto pair = fake.service().sign_in("writer@example.com");
  ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
}

std::string WritingFixture::add_project(const std::string& title, Text genre, Text logline,
                                        const std::string& style) {
  std::string id = new_id();
  // The id is bound a second time as media_root, so projects do not share one; both timestamps are
  // fixed at 1.
  sql_run("INSERT INTO project (id, title, genre, logline, style_prompt, media_root, created_at, updated_at) "
          "VALUES (?,?,?,?,?,?,1,1)",
          id, title, genre, logline, style, id);
  return id;
}

std::string WritingFixture::add_episode(const std::string& project_id, int64_t no, Text title, Text script,
                                        Text recap, const std::string& status) {
  std::string id = new_id();
  sql_run("INSERT INTO episode (id, project_id, no, title, script, recap, status) VALUES (?,?,?,?,?,?,?)", id,
          project_id, no, title, script, recap, status);
  return id;
}

std::string WritingFixture::add_asset(const std::string& project_id, const std::string& kind,
                                      const std::string& name, const std::string& desc, Text persona) {
  std::string id = new_id();
  sql_run("INSERT INTO asset (id, project_id, kind, name, created_at, updated_at) VALUES (?,?,?,?,1,1)", id,
          project_id, kind, name);
  // The prompts belong to a version row, so the asset gets version 1 along with it.
  sql_run("INSERT INTO asset_version (asset_id, version, desc_prompt, persona_prompt, created_at) "
          "VALUES (?,1,?,?,1)",
          id, desc, persona);
  return id;
}

std::string WritingFixture::add_shot(const std::string& episode_id, int64_t shot_no, int64_t scene_no,
                                     const std::string& action, Text dialogue) {
  std::string id = new_id();
  char key[16];
  // Zero padding makes text order match number order: shot 2 becomes 000002 and sorts before
  // 000010, while a plain 2 would sort after 10.
  std::snprintf(key, sizeof key, "%06lld", static_cast<long long>(shot_no));
  sql_run("INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key, action_prompt, dialogue) "
          "VALUES (?,?,?,?,?,?,?)",
          id, episode_id, scene_no, shot_no, std::string(key), action, dialogue);
  return id;
}

void WritingFixture::reply_llm(const std::string& content) {
  fake.script("POST", kLlmPath, fakecloud::Reply::json(200, {{"content", content}}));
}

std::vector<Json> WritingFixture::llm_bodies() const {
  std::vector<Json> bodies;
  for (const auto& r : fake.requests())
    if (r.path == kLlmPath) bodies.push_back(r.json());
  return bodies;
}

std::string WritingFixture::last_prompt() const {
  auto bodies = llm_bodies();
  if (bodies.empty()) return "";
  // Takes the second message of the latest request, so that request must hold at least two, with
  // text as the content.
  return bodies.back()["messages"][1]["content"].get<std::string>();
}

void WritingFixture::sign_out() { tokens->clear(); }

}  // namespace vistora
