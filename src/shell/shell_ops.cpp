/*
 * Runs the desktop operations the page may ask for by name. ShellOps::call looks the name up in
 * the table from grants, which doubles as the allowlist, and runs the entry with the JSON
 * arguments and the answer callback. Helpers turn arguments into typed requests and throw BadArg
 * on a wrong type, which call turns into a rejection. Dialog, credential and updater operations
 * answer later from their callbacks, others before returning.
 */
#include "shell/shell_ops.hpp"

#include <filesystem>
#include <map>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace vistora {

namespace {

using Answer = std::function<void(Reply)>;
using Op = std::function<void(const ShellFacilities&, const Json& args, const Answer&)>;

// A malformed argument ends the operation with this text.
struct BadArg {
  // The argument's name, quoted in the rejection sent to the page.
  std::string key;
};

// Absent and null count as the same, and both give "" unless `required`. An empty string does
// satisfy `required`. The contains test must come first, since reading an absent key of a const
// Json is not allowed.
std::string text_arg(const Json& args, const char* key, bool required = false) {
  if (!args.contains(key) || args[key].is_null()) {
    if (required) throw BadArg{key};
    return {};
  }
  if (!args[key].is_string()) throw BadArg{key};
  return args[key].get<std::string>();
}

bool flag_arg(const Json& args, const char* key) {
  if (!args.contains(key) || args[key].is_null()) return false;
  if (!args[key].is_boolean()) throw BadArg{key};
  return args[key].get<bool>();
}

// Throws BadArg rather than dropping bad entries, so one extension that isn't a string refuses the
// whole request. A filter's name is treated more gently: missing or of another type, it becomes
// "".
FileDialogRequest file_dialog(const Json& args) {
  FileDialogRequest r{text_arg(args, "title"), text_arg(args, "defaultPath"), {}, flag_arg(args, "multiple")};
  if (!args.contains("filters") || args["filters"].is_null()) return r;
  if (!args["filters"].is_array()) throw BadArg{"filters"};
  for (const auto& f : args["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) throw BadArg{"filters"};
    FileFilter filter{f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "", {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) throw BadArg{"filters"};
      filter.extensions.push_back(e.get<std::string>());
    }
    r.filters.push_back(std::move(filter));
  }
  return r;
}

MessageRequest message(const Json& args) {
  MessageRequest m{text_arg(args, "message", true), text_arg(args, "title"), text_arg(args, "kind"),
                   text_arg(args, "okLabel"), text_arg(args, "cancelLabel")};
  // text_arg gives "" for a missing kind and so overwrites the struct's default, which has to be
  // restored before the check below.
  if (m.kind.empty()) m.kind = "info";
  if (m.kind != "info" && m.kind != "warning" && m.kind != "error") throw BadArg{"kind"};
  return m;
}

// The page sees a cancelled dialog or an absent password as null, distinct from an empty string.
Json path_or_null(const std::optional<std::string>& p) { return p ? Json(*p) : Json(nullptr); }

void answer_status(const Answer& answer, const Status& s) {
  answer(s.ok() ? Reply::of(nullptr) : Reply::rejected(s.error().detail));
}

// Window and process operations answer at once; the effect follows.
Op at_once(void (Desktop::*effect)()) {
  // The reply goes out first because closing the window or relaunching may leave no page to
  // receive it.
  return [effect](const ShellFacilities& f, const Json&, const Answer& answer) {
    answer(Reply::of(nullptr));
    (f.desktop.*effect)();
  };
}

// The table is built once, on first use. std::less<> lets find take a string_view without making a
// string. A new entry should read its arguments before it answers, because a BadArg thrown
// afterwards would make call answer a second time.
const std::map<std::string, Op, std::less<>>& grants() {
  static const std::map<std::string, Op, std::less<>> table = {
      {"app.name", [](const ShellFacilities& f, const Json&, const Answer& a) { a(Reply::of(f.product.name)); }},
      {"app.version", [](const ShellFacilities& f, const Json&, const Answer& a) { a(Reply::of(f.product.version)); }},
      {"dialog.open",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         auto request = file_dialog(args);
         // The flag is copied into the callback, since `request` may be gone by the time the user
         // chooses. It also fixes the reply's shape: with `multiple`, one chosen file still comes
         // as a one-element array, without it as a plain string, and a cancel is null either way.
         f.desktop.choose_files(request, [a, multiple = request.multiple](std::vector<std::string> paths) {
           if (paths.empty()) a(Reply::of(nullptr));
           else if (multiple) a(Reply::of(Json(paths)));
           else a(Reply::of(paths.front()));
         });
       }},
      {"dialog.save",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         f.desktop.choose_save_path(file_dialog(args), [a](std::optional<std::string> p) { a(Reply::of(path_or_null(p))); });
       }},
      {"dialog.folder",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         f.desktop.choose_folder(file_dialog(args), [a](std::optional<std::string> p) { a(Reply::of(path_or_null(p))); });
       }},
      {"dialog.message",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         f.desktop.show_message(message(args), [a] { a(Reply::of(nullptr)); });
       }},
      {"dialog.confirm",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         f.desktop.ask_confirm(message(args), [a](bool yes) { a(Reply::of(yes)); });
       }},
      {"opener.openUrl",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         std::string url = text_arg(args, "url", true);
         // Checked here because the desktop hands the address on without a check of its own.
         if (!opener_allows(url)) return a(Reply::rejected("opening " + url + " is not allowed"));
         answer_status(a, f.desktop.open_address(url));
       }},
      {"opener.revealItem",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         auto path = local_path(text_arg(args, "path", true));
         // A path that local_path refuses is reported with its own error, and the file manager
         // isn't asked.
         answer_status(a, path.ok() ? f.desktop.reveal_in_folder(*path) : Status(path.error()));
       }},
      {"path.downloadDir",
       [](const ShellFacilities& f, const Json&, const Answer& a) {
         // Files are written straight into this folder, so a fresh account
         // without one gets it made, as a browser does on its first download.
         auto dir = f.desktop.download_dir();
         // The error_code overloads keep a file system failure from throwing. The creation error
         // itself isn't looked at, as the is_directory test decides: an existing folder passes, a
         // file of that name or a failed creation does not.
         std::error_code ec;
         if (dir) std::filesystem::create_directories(*dir, ec);
         if (!dir || !std::filesystem::is_directory(*dir, ec))
           return a(Reply::rejected("the download folder is unknown"));
         a(Reply::of(dir->string()));
       }},
      {"window.startDragging", at_once(&Desktop::start_dragging)},
      {"window.minimize", at_once(&Desktop::minimize)},
      {"window.toggleMaximize", at_once(&Desktop::toggle_maximize)},
      {"window.close", at_once(&Desktop::close_window)},
      {"app.relaunch", at_once(&Desktop::relaunch)},
      {"app.exit",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         // Unlike the text arguments, an explicit null is refused here; only an absent code means
         // 0. The test stands before the answer, so a bad code gives one rejection and no exit.
         if (args.contains("code") && !args["code"].is_number_integer()) throw BadArg{"code"};
         int code = args.contains("code") ? args["code"].get<int>() : 0;
         a(Reply::of(nullptr));
         f.desktop.exit(code);
       }},
      {"updater.check",
       [](const ShellFacilities& f, const Json&, const Answer& a) {
         if (!f.updater) return a(Reply::rejected("updates are not available"));
         f.updater->check([a](Result<std::optional<Release>> found) {
           if (!found.ok()) return a(Reply::rejected(found.error().detail));
           // A check that succeeded but found no release answers null, which the page can tell
           // from a failed check, a rejection.
           if (!*found) return a(Reply::of(nullptr));
           Json update = Json::object();
           update["version"] = (*found)->version;
           update["body"] = (*found)->notes;
           update["date"] = (*found)->pub_date;
           a(Reply::of(update));
         });
       }},
      {"updater.install",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         if (!f.updater) return a(Reply::rejected("updates are not available"));
         // The version is read before install is called, so a missing one starts nothing.
         f.updater->install(text_arg(args, "version", true), [a](Status s) { answer_status(a, s); });
       }},
      {"credential.getPassword",
       [](const ShellFacilities& f, const Json&, const Answer& a) {
         f.desktop.remembered_password([a](Result<std::optional<std::string>> r) {
           // A failing secret store is a rejection, while a store without a password answers null.
           if (!r.ok()) return a(Reply::rejected(r.error().detail));
           a(Reply::of(path_or_null(*r)));
         });
       }},
      {"credential.setPassword",
       [](const ShellFacilities& f, const Json& args, const Answer& a) {
         f.desktop.remember_password(text_arg(args, "password", true), [a](Status s) { answer_status(a, s); });
       }},
      {"credential.deletePassword",
       [](const ShellFacilities& f, const Json&, const Answer& a) {
         f.desktop.forget_password([a](Status s) { answer_status(a, s); });
       }},
  };
  return table;
}

}  // namespace

bool opener_allows(std::string_view address) {
  std::string lower = ascii_lower(address.substr(0, 8));
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"})
    if (lower.substr(0, prefix.size()) == prefix) return true;
  return false;
}

void ShellOps::call(std::string_view op, const Json& args, std::function<void(Reply)> answer) const {
  auto it = grants().find(op);
  // An unlisted name is refused before its arguments are looked at.
  if (it == grants().end()) return answer(Reply::rejected("shell operation " + std::string(op) + " is not allowed"));
  // Covers only what the operation throws before it returns; callbacks that run later are outside
  // this block and must report their own failures through the answer.
  try {
    it->second(facilities_, args, answer);
  } catch (const BadArg& bad) {
    answer(Reply::rejected("invalid args `" + bad.key + "` for shell operation `" + std::string(op) + "`"));
  } catch (const Json::exception& e) {
    answer(Reply::rejected("invalid args for shell operation `" + std::string(op) + "`: " + e.what()));
  }
}

}  // namespace vistora
