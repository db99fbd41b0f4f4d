/*
 * Judges a package in three ways: its rows against one another, an archive entry's name against
 * the places it may be written to, and its ids against the rows already in the database. The row
 * check gathers the keys of each list before testing the references to them, so the order of its
 * loops matters. The database check looks up which project owns each id and remembers what it has
 * asked. A bad row gives one general error, while a clash with the database names the row. The
 * database is only queried, never changed.
 */
#include "services/package_check.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ids.hpp"
#include "core/paths.hpp"
#include "db/stmt_cache.hpp"
#include "services/media_store.hpp"

namespace vistora {

// The ids a task's request snapshot points at; the queue writes a retried
// task's takes under them.
struct RequestRefs {
  std::string project_id;
  std::optional<std::string> episode_id;
  std::optional<std::string> shot_id;
  std::optional<std::string> asset_id;
};

namespace records {
// Ties each JSON key to the member it fills, for `read_strict_document<RequestRefs>` in
// `request_refs`. The table is built at the first call and shared afterwards.
template <>
struct StrictRecord<RequestRefs> {
  static constexpr std::string_view name = "struct TaskRequest";
  static const auto& fields() {
    static const auto table = std::tuple{
        field("project_id", &RequestRefs::project_id),
        field("episode_id", &RequestRefs::episode_id),
        field("shot_id", &RequestRefs::shot_id),
        field("asset_id", &RequestRefs::asset_id),
    };
    return table;
  }
};
}  // namespace records

namespace {

// A request that cannot be read gives nothing, and the callers differ in what they make of that:
// `rows_belong` refuses the package, `package_check_local` merely has fewer targets to look up.
std::optional<RequestRefs> request_refs(const PkTask& task) {
  auto refs = records::read_strict_document<RequestRefs>(task.request);
  if (!refs.ok()) return std::nullopt;
  return std::move(refs).value();
}

bool is_address(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

bool is_safe_media_path(std::string_view path, MediaPathResolver& paths) {
  if (path.empty() || is_address(path)) return true;
  return paths.check(path).ok();
}

// A take's file or thumbnail: an address, or a safe path below one of `folders`.
bool is_take_file(const std::string& path, std::initializer_list<std::string_view> folders,
                  MediaPathResolver& paths) {
  if (path.empty() || is_address(path)) return true;
  // The folders passed in end in "/", so "thumbs2/a.png" does not count as lying below "thumbs/".
  // This compares text only; the resolver still has to accept the whole path.
  bool below = std::any_of(folders.begin(), folders.end(), [&](std::string_view f) { return path.starts_with(f); });
  return below && is_safe_media_path(path, paths);
}

// The string members `keys` of the JSON object in `text`; nothing to check when
// the text is no object, since readers then take it as empty.
bool object_paths_safe(const std::optional<std::string>& text, std::initializer_list<const char*> keys,
                       MediaPathResolver& paths) {
  if (!text) return true;
  auto parsed = json_parse(*text);
  if (!parsed || !parsed->is_object()) return true;
  for (const char* key : keys) {
    auto it = parsed->find(key);
    if (it != parsed->end() && it->is_string() && !is_safe_media_path(it->get<std::string>(), paths)) return false;
  }
  return true;
}

// Expects a JSON array of objects with a "path" string. Text of another shape, and elements
// without such a string, hold no path to check and pass.
bool ref_paths_safe(const std::string& ref_images, MediaPathResolver& paths) {
  auto parsed = json_parse(ref_images);
  if (!parsed || !parsed->is_array()) return true;
  for (const auto& entry : *parsed) {
    if (!entry.is_object()) continue;
    auto path = entry.find("path");
    if (path != entry.end() && path->is_string() && !is_safe_media_path(path->get<std::string>(), paths))
      return false;
  }
  return true;
}

// Collects the keys of one list, refusing a key seen twice or an id that is no UUID.
class KeySet {
 public:
  // `insert(...).second` is false for an id already held, so a duplicate fails just like malformed
  // text. Callers must treat false as the end of the check.
  bool add(const std::string& id) { return is_uuid_text(id) && ids_.insert(id).second; }
  bool has(const std::string& id) const { return ids_.count(id) > 0; }
  bool has_or_none(const std::optional<std::string>& id) const { return !id || has(*id); }

 private:
  std::unordered_set<std::string> ids_;
};

// Stops at the first bad row. The project id is tested first because it later serves as the folder
// prefix for take files.
bool rows_belong(const Package& pkg, const std::filesystem::path& media_dir) {
  const std::string& project_id = pkg.project.id;
  if (!is_uuid_text(project_id)) return false;
  MediaPathResolver paths(media_dir);

  KeySet assets, episodes, shots, tasks, takes;
  for (const auto& a : pkg.assets)
    if (!assets.add(a.id) || a.project_id != project_id ||
        !object_paths_safe(a.extra, {"avatar", "sample_path"}, paths))
      return false;

  // The key is the pair: versions 1 and 2 of one asset may stand together, version 1 twice may
  // not.
  std::set<std::pair<std::string, int64_t>> versions;
  for (const auto& v : pkg.asset_versions)
    if (!assets.has(v.asset_id) || !versions.emplace(v.asset_id, v.version).second ||
        !ref_paths_safe(v.ref_images, paths))
      return false;

  // One set is enough for the whole list, since every episode must name the same project.
  std::set<int64_t> numbers;
  for (const auto& e : pkg.episodes)
    if (!episodes.add(e.id) || e.project_id != project_id || !numbers.insert(e.no).second) return false;

  // Tasks come before takes, which refer to them. A target needs only to be UUID text here and may
  // lie outside the package; `package_check_local` finds out whose it is.
  for (const auto& t : pkg.gen_tasks) {
    auto refs = request_refs(t);
    if (!tasks.add(t.id) || !is_uuid_text(t.target_id) || !refs || refs->project_id != project_id) return false;
  }
  // Shots and takes refer to each other, so the shots' ids are gathered here and their selected
  // takes are tested in a second pass, once the takes are known.
  for (const auto& s : pkg.shots)
    if (!shots.add(s.id) || !episodes.has(s.episode_id)) return false;
  const std::string own_folder = project_id + "/";
  // A missing thumbnail becomes an empty path, which `is_take_file` accepts. Only thumbnails may
  // also lie in the shared "thumbs/" folder.
  for (const auto& t : pkg.takes)
    if (!takes.add(t.id) || !tasks.has(t.task_id) || !shots.has_or_none(t.shot_id) ||
        !is_take_file(t.file_path, {own_folder}, paths) ||
        !is_take_file(t.thumb_path.value_or(""), {own_folder, "thumbs/"}, paths))
      return false;
  for (const auto& s : pkg.shots)
    if (!takes.has_or_none(s.selected_take_id)) return false;

  // The same asset may be picked by several shots, but only once by each.
  std::set<std::pair<std::string, std::string>> picks;
  for (const auto& p : pkg.shot_assets)
    if (!shots.has(p.shot_id) || !assets.has(p.asset_id) || !picks.emplace(p.shot_id, p.asset_id).second) return false;
  return true;
}

// The project of the row that `sql` finds for `id` (its one parameter), or nothing without a row.
Result<std::optional<std::string>> owner_of(StmtCache& lookups, std::string_view sql, const std::string& id) {
  Stmt* st = TRY(lookups.query(sql, id));
  if (!TRY(st->step())) return std::optional<std::string>();
  // A row with a NULL owner gives an empty string, not nothing. It therefore counts as another
  // project's, while an id without a row counts as free.
  std::optional<std::string> owner(st->is_null(0) ? std::string() : st->text(0));
  // The statement stopped on a row; the reset ends its read so that it does not stay open in the
  // cache.
  sqlite3_reset(st->raw());
  return owner;
}

constexpr std::string_view kAssetOwner = "SELECT project_id FROM asset WHERE id=?";
constexpr std::string_view kEpisodeOwner = "SELECT project_id FROM episode WHERE id=?";
// The shot is traced to its project through its episode.
constexpr std::string_view kShotOwner =
    "SELECT e.project_id FROM shot s JOIN episode e ON e.id=s.episode_id WHERE s.id=?";
// `json_extract` raises an error on malformed JSON, which would fail the whole check. The CASE
// turns such a request into NULL, and `owner_of` makes that an empty owner.
constexpr std::string_view kTaskOwner =
    "SELECT CASE WHEN json_valid(request) THEN json_extract(request,'$.project_id') END FROM gen_task WHERE id=?";
// Answers a task id, not a project: a take's owner is found in two steps, through `owner_of` and
// then `owner_of_task`.
constexpr std::string_view kTakeTask = "SELECT task_id FROM take WHERE id=?";
constexpr std::string_view kThumbnailTasks = "SELECT task_id FROM take WHERE thumb_path=?";
constexpr std::string_view kEpisodesNumbered = "SELECT id FROM episode WHERE project_id=? AND no=?";

}  // namespace

AppError err_bad_package_data() { return app_err_param("bad vspkg data"); }

Status package_check_rows(const Package& pkg, const std::filesystem::path& media_dir) {
  if (!rows_belong(pkg, media_dir)) return err_bad_package_data();
  return {};
}

// Every test runs on the normalized name, and that same text is returned, so what was checked is
// what gets written. A package for project P holding "media/P\shots\a.png" yields "P/shots/a.png".
std::optional<std::string> package_media_target(std::string_view entry_name, std::string_view project_id,
                                                const std::set<std::string>& thumbnails) {
  constexpr std::string_view kPrefix = "media/";
  if (!entry_name.starts_with(kPrefix)) return std::nullopt;
  std::string rel(entry_name.substr(kPrefix.size()));
  // Must come before the splitting and the folder tests, or a backslash would hide a separator
  // from them.
  for (char& c : rel)
    if (c == '\\') c = '/';
  // ".." is refused anywhere, even inside a name such as "a..b.png". A NUL would cut the path
  // short in system calls that take C strings.
  if (rel.find("..") != std::string::npos || rel.find(':') != std::string::npos || rel.find('\0') != std::string::npos)
    return std::nullopt;

  std::vector<std::string_view> parts;
  // Keeps empty pieces: "P//a" gives "P", "" and "a", and an empty name gives one empty piece.
  // `parts` is thus never empty, and `front` and `back` are valid below.
  for (size_t start = 0;;) {
    size_t slash = rel.find('/', start);
    parts.push_back(
        std::string_view(rel).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto part : parts)
    if (part.empty() || part == ".") return std::nullopt;  // also a directory entry's trailing "/"
  if (is_partial_file_name(parts.back())) return std::nullopt;

  // At least two components are needed, so an entry called just "media/<project id>" cannot take
  // the place of the project's folder.
  bool in_project = parts.size() >= 2 && parts.front() == project_id;
  bool thumbnail = parts.size() == 2 && parts.front() == "thumbs" && thumbnails.count(rel);
  if (!in_project && !thumbnail) return std::nullopt;
  return rel;
}

Status package_check_local(Conn& conn, const Package& pkg) {
  const std::string& project_id = pkg.project.id;
  auto conflict = [](std::string what) { return app_err(code::CONFLICT, std::move(what)); };
  StmtCache lookups(conn);
  // A task's targets are mostly the package's own shots and episodes, named
  // again by every task: each lookup is asked once per id.
  struct OwnerLookup {
    std::string_view sql;
    std::unordered_set<std::string> asked;
  };
  // One per table, shared by all the loops below, so an asset looked up as a package row is not
  // looked up again as a task's target.
  OwnerLookup asset_owner{kAssetOwner, {}}, episode_owner{kEpisodeOwner, {}}, shot_owner{kShotOwner, {}};
  auto require_own = [&](OwnerLookup& lookup, const std::string& id, std::string_view what) -> Status {
    // Skipping a known id is sound only because a conflict ends the whole check at once: an id
    // asked before and still met here had no conflict.
    if (!lookup.asked.insert(id).second) return {};
    auto owner = TRY(owner_of(lookups, lookup.sql, id));
    if (owner && *owner != project_id) return conflict(std::string(what) + " " + id + " belongs to another project");
    return {};
  };
  // A take belongs to the project of its task, and a task's request, which
  // names that project, is read once however many takes ask.
  std::unordered_map<std::string, std::optional<std::string>> task_owners;
  auto owner_of_task = [&](const std::string& id) -> Result<std::optional<std::string>> {
    auto known = task_owners.find(id);
    // The lookup runs before the emplace, so a database error leaves no entry behind. A task
    // without a row is remembered too, as nothing.
    if (known == task_owners.end()) known = task_owners.emplace(id, TRY(owner_of(lookups, kTaskOwner, id))).first;
    return known->second;
  };
  auto owned_elsewhere = [&](const std::optional<std::string>& owner) { return owner && *owner != project_id; };

  for (const auto& a : pkg.assets) TRY(require_own(asset_owner, a.id, "asset"));
  // All ids are gathered before any number is compared. If a package swaps numbers 1 and 2 between
  // two episodes, each number is still held in the database by the other one, which is no conflict
  // as the package carries both.
  std::set<std::string> package_episodes;
  for (const auto& e : pkg.episodes) {
    TRY(require_own(episode_owner, e.id, "episode"));
    package_episodes.insert(e.id);
  }
  for (const auto& e : pkg.episodes) {
    Stmt* st = TRY(lookups.query(kEpisodesNumbered, project_id, e.no));
    while (TRY(st->step()))
      if (!package_episodes.count(st->text(0)))
        return conflict("episode number " + std::to_string(e.no) + " is taken by another episode of this project");
  }
  for (const auto& s : pkg.shots) TRY(require_own(shot_owner, s.id, "shot"));
  for (const auto& t : pkg.takes) {
    // A take without a row is new and passes. Otherwise the stored task decides, not the one the
    // package names.
    if (auto task = TRY(owner_of(lookups, kTakeTask, t.id)); task && owned_elsewhere(TRY(owner_of_task(*task))))
      return conflict("take " + t.id + " belongs to another project");
    // Thumbnails share one folder: one that another project's take shows stays as it is.
    if (!t.thumb_path || !t.thumb_path->starts_with("thumbs/")) continue;
    // Filled completely before any owner is asked, so `st` is no longer needed when
    // `owner_of_task` turns to the same statement cache.
    std::vector<std::string> showing;  // the tasks of the takes that show it
    Stmt* st = TRY(lookups.query(kThumbnailTasks, *t.thumb_path));
    while (TRY(st->step())) showing.push_back(st->text(0));
    for (const auto& task : showing)
      if (owned_elsewhere(TRY(owner_of_task(task))))
        return conflict("thumbnail " + *t.thumb_path + " belongs to another project");
  }
  for (const auto& t : pkg.gen_tasks) {
    // A task id without a row is free to use; its targets are checked all the same.
    if (owned_elsewhere(TRY(owner_of_task(t.id)))) return conflict("task " + t.id + " belongs to another project");
    // What a task points at outside the package must not be another project's.
    std::vector<std::pair<OwnerLookup*, std::optional<std::string>>> targets{
        {&shot_owner, t.target_type == "shot" ? std::optional(t.target_id) : std::nullopt},
        {&asset_owner, t.target_type == "asset" ? std::optional(t.target_id) : std::nullopt}};
    // These ids can differ from the task's own target, so they are added to the list instead of
    // replacing it.
    if (auto refs = request_refs(t)) {
      targets.emplace_back(&episode_owner, refs->episode_id);
      targets.emplace_back(&shot_owner, refs->shot_id);
      targets.emplace_back(&asset_owner, refs->asset_id);
    }
    // The pointers lead to the lookups above, which outlive the loop. An absent id is skipped, and
    // a target found in no table is no conflict.
    for (const auto& [lookup, id] : targets)
      if (id) TRY(require_own(*lookup, *id, "target"));
  }
  return {};
}

}  // namespace vistora
