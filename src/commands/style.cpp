#include "cloud/app_cloud.hpp"
#include "commands/registry.hpp"
#include "db/rows.hpp"
#include "records/prompt.hpp"

namespace vistora {

namespace {

// The member `key` of `element` when it is text, else the empty text.
std::string text_member(const Json& element, const char* key) {
  if (!element.is_object()) return {};
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<Json> style_cache_list(DbPool& pool) {
  auto conn = TRY(pool.acquire());
  auto styles =
      TRY(query_all<Style>(*conn, "SELECT id, name, prompt, image_url FROM style_cache ORDER BY sort_order, name"));
  Json out = Json::array();
  for (const auto& s : styles) out.push_back(s.to_json());
  return out;
}

// Replaces the whole cache with `items`, each element at its position in the
// list; elements without a non-empty text id are skipped but keep their
// position counted. One transaction, so a failure leaves the previous cache
// whole and a concurrent reader never sees it half refilled.
Status style_cache_replace(DbPool& pool, const Json& items, int64_t synced_at) {
  auto conn = TRY(pool.acquire());
  auto tx = TRY(WriteTx::begin(*conn));
  TRY(conn->run("DELETE FROM style_cache"));
  int64_t position = 0;
  for (const auto& element : items) {
    std::string id = text_member(element, "id");
    if (!id.empty()) {
      TRY(conn->run("INSERT OR REPLACE INTO style_cache(id,name,prompt,image_url,sort_order,synced_at) "
                    "VALUES(?,?,?,?,?,?)",
                    id, text_member(element, "name"), text_member(element, "prompt"),
                    text_member(element, "image_url"), position, synced_at));
    }
    ++position;
  }
  return tx.commit();
}

Result<Json> styles_list(App& app) { return style_cache_list(*app.state.pool); }

// Refreshes the cache from the cloud when it answers with an "items" list; any
// cloud failure (offline, signed out, an error reply) or another reply shape
// answers the cache as it stands. A failing refresh of the cache is an error.
Result<Json> styles_sync(App& app) {
  auto reply = cloud_request_authed(app_cloud_client(app), "GET", "/v1/styles");
  if (reply.ok() && reply.value().is_object()) {
    auto items = reply.value().find("items");
    if (items != reply.value().end() && items->is_array())
      TRY(style_cache_replace(*app.state.pool, *items, app.clock->now_ms()));
  }
  return style_cache_list(*app.state.pool);
}

}  // namespace

void register_style_commands(CommandTable& table) {
  table.add("styles_sync", styles_sync);
  table.add("styles_list", styles_list);
}

}  // namespace vistora
