#include "shell/shell_ops.hpp"

#include <map>

#include "core/text.hpp"

namespace vistora {

namespace {

using Answer = std::function<void(Reply)>;
using Op = std::function<void(Desktop&, const ProductInfo&, const Json& args, const Answer&)>;

// A malformed argument ends the operation with this text.
struct BadArg {
  std::string key;
};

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
  if (m.kind.empty()) m.kind = "info";
  if (m.kind != "info" && m.kind != "warning" && m.kind != "error") throw BadArg{"kind"};
  return m;
}

Json path_or_null(const std::optional<std::string>& p) { return p ? Json(*p) : Json(nullptr); }

void answer_status(const Answer& answer, const Status& s) {
  answer(s.ok() ? Reply::of(nullptr) : Reply::rejected(s.error().detail));
}

// Window and process operations answer at once; the effect follows.
Op at_once(void (Desktop::*effect)()) {
  return [effect](Desktop& d, const ProductInfo&, const Json&, const Answer& answer) {
    answer(Reply::of(nullptr));
    (d.*effect)();
  };
}

const std::map<std::string, Op, std::less<>>& grants() {
  static const std::map<std::string, Op, std::less<>> table = {
      {"app.name", [](Desktop&, const ProductInfo& p, const Json&, const Answer& a) { a(Reply::of(p.name)); }},
      {"app.version", [](Desktop&, const ProductInfo& p, const Json&, const Answer& a) { a(Reply::of(p.version)); }},
      {"dialog.open",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         auto request = file_dialog(args);
         d.choose_files(request, [a, multiple = request.multiple](std::vector<std::string> paths) {
           if (paths.empty()) a(Reply::of(nullptr));
           else if (multiple) a(Reply::of(Json(paths)));
           else a(Reply::of(paths.front()));
         });
       }},
      {"dialog.save",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         d.choose_save_path(file_dialog(args), [a](std::optional<std::string> p) { a(Reply::of(path_or_null(p))); });
       }},
      {"dialog.folder",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         d.choose_folder(file_dialog(args), [a](std::optional<std::string> p) { a(Reply::of(path_or_null(p))); });
       }},
      {"dialog.message",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         d.show_message(message(args), [a] { a(Reply::of(nullptr)); });
       }},
      {"dialog.confirm",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         d.ask_confirm(message(args), [a](bool yes) { a(Reply::of(yes)); });
       }},
      {"opener.openUrl",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         std::string url = text_arg(args, "url", true);
         if (!opener_allows(url)) return a(Reply::rejected("opening " + url + " is not allowed"));
         answer_status(a, d.open_address(url));
       }},
      {"opener.revealItem",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         answer_status(a, d.reveal_in_folder(text_arg(args, "path", true)));
       }},
      {"path.downloadDir",
       [](Desktop& d, const ProductInfo&, const Json&, const Answer& a) {
         auto dir = d.download_dir();
         a(dir ? Reply::of(dir->string()) : Reply::rejected("the download folder is unknown"));
       }},
      {"window.startDragging", at_once(&Desktop::start_dragging)},
      {"window.minimize", at_once(&Desktop::minimize)},
      {"window.toggleMaximize", at_once(&Desktop::toggle_maximize)},
      {"window.close", at_once(&Desktop::close_window)},
      {"app.relaunch", at_once(&Desktop::relaunch)},
      {"app.exit",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         if (args.contains("code") && !args["code"].is_number_integer()) throw BadArg{"code"};
         int code = args.contains("code") ? args["code"].get<int>() : 0;
         a(Reply::of(nullptr));
         d.exit(code);
       }},
      {"credential.getPassword",
       [](Desktop& d, const ProductInfo&, const Json&, const Answer& a) {
         d.remembered_password([a](Result<std::optional<std::string>> r) {
           if (!r.ok()) return a(Reply::rejected(r.error().detail));
           a(Reply::of(path_or_null(*r)));
         });
       }},
      {"credential.setPassword",
       [](Desktop& d, const ProductInfo&, const Json& args, const Answer& a) {
         d.remember_password(text_arg(args, "password", true), [a](Status s) { answer_status(a, s); });
       }},
      {"credential.deletePassword",
       [](Desktop& d, const ProductInfo&, const Json&, const Answer& a) {
         d.forget_password([a](Status s) { answer_status(a, s); });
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
  if (it == grants().end()) return answer(Reply::rejected("shell operation " + std::string(op) + " is not allowed"));
  try {
    it->second(desktop_, product_, args, answer);
  } catch (const BadArg& bad) {
    answer(Reply::rejected("invalid args `" + bad.key + "` for shell operation `" + std::string(op) + "`"));
  } catch (const Json::exception& e) {
    answer(Reply::rejected("invalid args for shell operation `" + std::string(op) + "`: " + e.what()));
  }
}

}  // namespace vistora
