/*
 * Drives the shell operations that are called by name, with a desktop that records requests and
 * gives fixed answers. A call goes in as a name and a JSON object, reaches the recording desktop
 * if it is granted, and comes back as a Reply holding a value or a rejection. The tests look at
 * both ends: the reply, and what the desktop was asked to do. Because the desktop answers at once,
 * the reply is there when the call returns.
 */
#include "shell/shell_ops.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// Records what reaches the desktop; dialogs answer at once.
struct RecordingDesktop final : Desktop {
  std::vector<std::string> opened;
  FileDialogRequest last_dialog;
  MessageRequest last_message;
  int minimized = 0;
  std::optional<int> exited;
  std::optional<std::filesystem::path> downloads;

  void choose_files(const FileDialogRequest& r, std::function<void(std::vector<std::string>)> done) override {
    last_dialog = r;
    // Two paths whatever was asked, so a test can see that a single choice is cut down to the
    // first one.
    done({"/home/u/a.mp4", "/home/u/b.mp4"});
  }
  void choose_save_path(const FileDialogRequest& r, std::function<void(std::optional<std::string>)> done) override {
    last_dialog = r;
    // No path stands for a cancelled dialog, which the caller sees as null.
    done(std::nullopt);
  }
  void choose_folder(const FileDialogRequest&, std::function<void(std::optional<std::string>)> done) override {
    done("/home/u/out");
  }
  void show_message(const MessageRequest& m, std::function<void()> done) override {
    last_message = m;
    done();
  }
  void ask_confirm(const MessageRequest& m, std::function<void(bool)> done) override {
    last_message = m;
    done(true);
  }
  Status open_address(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  // Fails each time, to show that an error of the desktop becomes a rejection.
  Status reveal_in_folder(const std::filesystem::path&) override { return app_err_io("no such file"); }
  std::optional<std::filesystem::path> download_dir() override { return downloads; }
  void start_dragging() override {}
  void minimize() override { ++minimized; }
  void toggle_maximize() override {}
  void close_window() override {}
  void exit(int code) override { exited = code; }
  void relaunch() override {}
  void remembered_password(std::function<void(Result<std::optional<std::string>>)> done) override {
    done(std::optional<std::string>());
  }
  void remember_password(const std::string&, std::function<void(Status)> done) override { done({}); }
  void forget_password(std::function<void(Status)> done) override { done({}); }
};

struct ShellOpsFixture : ::testing::Test {
  TempDir home;
  RecordingDesktop desktop;
  ProductInfo product{"Vistora", "1.0.5", "d"};
  // Built from the two members above, so it has to be declared after them.
  ShellOps ops{desktop, product};

  Reply call(std::string_view op, const char* args = "{}") {
    std::optional<Reply> out;
    // The callback writes into a local of this function, so the operation must answer before
    // ops.call returns. One that does not is reported and replaced by a rejection, and the test
    // can go on.
    ops.call(op, Json::parse(args), [&](Reply r) { out = std::move(r); });
    EXPECT_TRUE(out) << op << " did not answer";
    return out.value_or(Reply::rejected("no answer"));
  }
};

TEST(Opener, TakesOnlyWebMailAndPhoneAddresses) {
  // The scheme is matched without regard to case.
  for (const char* a : {"https://example.com", "HTTP://example.com/x", "mailto:a@b.c", "tel:+861234"})
    EXPECT_TRUE(opener_allows(a)) << a;
  // "https:x" has an allowed scheme but lacks the "//", and is refused all the same.
  for (const char* a : {"file:///etc/passwd", "javascript:alert(1)", "app://vistora/index.html", "ftp://x", "https:x",
                        "", "/usr/bin/xterm", "data:text/html,x"})
    EXPECT_FALSE(opener_allows(a)) << a;
}

TEST_F(ShellOpsFixture, HandsAllowedAddressesToTheDesktopAndRefusesOthers) {
  EXPECT_EQ(call("opener.openUrl", R"({"url":"https://example.com/a"})").kind, Reply::Kind::Value);
  Reply refused = call("opener.openUrl", R"({"url":"file:///etc/passwd"})");
  EXPECT_EQ(refused.kind, Reply::Kind::Rejected);
  EXPECT_TRUE(refused.value.is_string());
  // Holds the first address alone, so the refused one never reached the desktop.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://example.com/a"});
}

TEST_F(ShellOpsFixture, RefusesOperationsNotGrantedWithAText) {
  // Some of these sit close to granted names, such as opener.openPath beside opener.openUrl. An
  // empty name is rejected in the same way.
  for (const char* op : {"shell.execute", "shell.spawn", "shell.kill", "window.setSize", "window.hide", "window.show",
                         "webview.create", "fs.readFile", "", "opener.openPath"}) {
    Reply r = call(op);
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << op;
    EXPECT_TRUE(r.value.is_string()) << op;
  }
}

TEST_F(ShellOpsFixture, AnswersTheGrantedOperations) {
  EXPECT_EQ(call("app.version").value, "1.0.5");
  EXPECT_EQ(call("app.name").value, "Vistora");
  EXPECT_EQ(call("dialog.open", R"({"multiple":true,"filters":[{"name":"Video","extensions":["mp4","mov"]}]})").value,
            Json::parse(R"(["/home/u/a.mp4","/home/u/b.mp4"])"));
  EXPECT_EQ(desktop.last_dialog.filters.at(0).extensions, (std::vector<std::string>{"mp4", "mov"}));
  // Without `multiple` the answer is a plain string, the first of the two paths, and not an array
  // of one.
  EXPECT_EQ(call("dialog.open").value, "/home/u/a.mp4");
  // The cancelled dialog is a value of null, not a rejection.
  EXPECT_EQ(call("dialog.save", R"({"defaultPath":"/tmp/E01.srt"})").value, nullptr);
  EXPECT_EQ(desktop.last_dialog.default_path, "/tmp/E01.srt");
  EXPECT_EQ(call("dialog.folder").value, "/home/u/out");
  EXPECT_EQ(call("dialog.confirm", R"({"message":"Delete?","okLabel":"Delete"})").value, true);
  EXPECT_EQ(desktop.last_message.ok_label, "Delete");
  EXPECT_EQ(call("dialog.message", R"({"message":"Done","kind":"warning"})").value, nullptr);
  EXPECT_EQ(call("window.minimize").kind, Reply::Kind::Value);
  EXPECT_EQ(desktop.minimized, 1);
  EXPECT_EQ(call("app.exit", R"({"code":3})").kind, Reply::Kind::Value);
  EXPECT_EQ(desktop.exited, 3);
  EXPECT_EQ(call("credential.getPassword").value, nullptr);
  EXPECT_EQ(call("opener.revealItem", R"({"path":"/nope"})").kind, Reply::Kind::Rejected);
}

TEST_F(ShellOpsFixture, AnswersADownloadFolderThatExists) {
  // Files are written straight into the answer, so a missing folder is made.
  desktop.downloads = home.path() / "Downloads";
  // This call makes the folder; the same call two lines on finds it there and gives the same
  // answer.
  EXPECT_EQ(call("path.downloadDir").value, desktop.downloads->string());
  EXPECT_TRUE(std::filesystem::is_directory(*desktop.downloads));
  EXPECT_EQ(call("path.downloadDir").value, desktop.downloads->string());

  // No folder known, or one that cannot be made: no answer to write into.
  desktop.downloads.reset();
  EXPECT_EQ(call("path.downloadDir").kind, Reply::Kind::Rejected);
  // A regular file in the middle of the path keeps the folder from being made below it.
  std::ofstream(home.path() / "file") << "x";
  desktop.downloads = home.path() / "file" / "Downloads";
  EXPECT_EQ(call("path.downloadDir").kind, Reply::Kind::Rejected);
}

TEST_F(ShellOpsFixture, RefusesArgumentsItCannotUseWithTheirKey) {
  struct Row {
    const char* op;
    const char* args;
    const char* key;
  } rows[] = {
      {"opener.openUrl", "{}", "url"},
      {"opener.openUrl", R"({"url":5})", "url"},
      {"dialog.open", R"({"filters":"mp4"})", "filters"},
      {"dialog.open", R"({"multiple":"yes"})", "multiple"},
      {"dialog.message", R"({"message":"x","kind":"loud"})", "kind"},
      {"dialog.confirm", "{}", "message"},
      {"app.exit", R"({"code":"1"})", "code"},
      {"credential.setPassword", "{}", "password"},
  };
  for (const auto& r : rows) {
    Reply reply = call(r.op, r.args);
    ASSERT_EQ(reply.kind, Reply::Kind::Rejected) << r.op << " " << r.args;
    // The rejection has to name the argument at fault. The ASSERT above comes first because
    // get<std::string> throws if the value is not a string.
    EXPECT_NE(reply.value.get<std::string>().find(r.key), std::string::npos) << reply.value;
  }
  // The code given as the text "1" was not converted to a number, and the exit did not take place.
  EXPECT_FALSE(desktop.exited);
}

}  // namespace
}  // namespace vistora
