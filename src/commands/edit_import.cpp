#include "cloud/utf8.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "records/timeline.hpp"
#include "services/media_probe.hpp"
#include "services/media_store.hpp"

namespace vistora {

namespace {

// Copies a file the user chose into the project's upload folder and measures
// its length with the media tool. The copy stays even when the tool fails: a
// clip will refer to it. A project id that is no existing project is refused
// before anything is written, so the copy never lands outside its folder.
Result<ImportedMedia> edit_import_media(App& app, const std::string& project_id, const std::string& src_path) {
  if (!is_plain_name(project_id)) return app_err_param("invalid project id: " + project_id);
  const std::filesystem::path source = TRY(local_path(src_path));
  {
    auto conn = TRY(app.state.pool->acquire());
    auto st = TRY(conn->query("SELECT 1 FROM project WHERE id=?", project_id));
    if (!TRY(st.step())) return app_err_not_found("project");
  }
  StoredMedia stored = TRY(media_store_file(app.state.media_dir, project_id + "/upload", source));
  std::filesystem::path copy = TRY(resolve_media_path(app.state.media_dir, stored.rel_path));

  auto probe = TRY(app.media_tool->run({"-i", repair_utf8(copy.string())}, "ffmpeg 运行失败: "));
  // The tool ends with an error when given no output file; only its report counts.
  double duration = round_to_ms(parse_media_duration(repair_utf8(probe.err)));
  return ImportedMedia{.file_path = stored.rel_path, .duration = duration};
}

}  // namespace

void register_edit_import_commands(CommandTable& table) {
  table.add("edit_import_media", {"projectId", "srcPath"}, edit_import_media);
}

}  // namespace vistora
