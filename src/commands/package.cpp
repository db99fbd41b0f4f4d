#include "app/app.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "services/package_export.hpp"
#include "services/package_import.hpp"

namespace vistora {

namespace {

// Pushes "package_progress" {"path","percent","phase"} while a package is written or read.
std::function<void(int)> progress_events(App& app, std::string_view phase, const std::string& path) {
  return [events = app.events, phase = std::string(phase), path](int percent) {
    if (events) events->emit("package_progress", {{"path", path}, {"percent", percent}, {"phase", phase}});
  };
}

Result<PackageExportResult> project_export_package(App& app, const std::string& project_id,
                                                   const std::string& dest_file) {
  return package_export(app.state, *app.clock, project_id, dest_file, progress_events(app, "export", dest_file));
}

Result<PackageImportResult> project_import_package(App& app, const std::string& src_file) {
  const std::string source = TRY(local_path(src_file)).string();
  return package_import(app.state, *app.clock, source, progress_events(app, "import", source));
}

// The project a package holds and whether it is here already, so the page can
// ask before an import replaces it.
Result<PackageLookup> project_package_info(App& app, const std::string& src_file) {
  return package_lookup(app.state, TRY(local_path(src_file)).string());
}

}  // namespace

void register_package_commands(CommandTable& table) {
  table.add("project_export_package", {"projectId", "destFile"}, project_export_package);
  table.add("project_import_package", {"srcFile"}, project_import_package);
  table.add("project_package_info", {"srcFile"}, project_package_info);
}

}  // namespace vistora
