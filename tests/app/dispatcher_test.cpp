/*
 * Tests how the dispatcher decodes arguments, matches names, reports failures and shares out
 * threads. The fixture starts a real App on a temporary folder and fills a command table of its
 * own, to which single tests add commands that block until a promise is set. Such a test must set
 * the promise and wait for the answers before it returns, because the callbacks refer to its local
 * variables.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "app/setup.hpp"
#include "platform/memory_token_store.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;

struct DispatchFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<App> app;
  std::shared_ptr<CommandTable> table = std::make_shared<CommandTable>();

  void SetUp() override {
    auto started = setup({.data_dir = dir.path(),
                          .events = std::make_shared<RecordingEvents>(),
                          .tokens = std::make_shared<MemoryTokenStore>()});
    ASSERT_TRUE(started.ok()) << started.error();
    app = *started;
    // One parameter for each kind of argument, sent back under its own key, so a value that was
    // decoded wrongly shows in the reply. The keys stand in the order of the handler's parameters.
    table->add("echo_types", {"text", "big", "small", "port", "num", "flag", "list", "maybe"},
               [](App&, std::string text, int64_t big, int32_t small, Port port, double num, bool flag,
                  std::vector<std::string> list, std::optional<std::string> maybe) -> Result<Json> {
                 Json j = Json::object();
                 j["text"] = text;
                 j["big"] = big;
                 j["small"] = small;
                 j["port"] = port.value;
                 j["num"] = num;
                 j["flag"] = flag;
                 j["list"] = list;
                 j["maybe"] = maybe ? Json(*maybe) : Json(nullptr);
                 return j;
               });
    table->add("always_fails", [](App&) -> Result<Json> { return app_err_not_found("episode"); });
  }

  Reply call(const Json& args) { return Dispatcher(app, table).call("echo_types", args); }
};

Json valid_args() {
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so it shows that integers
  // do not pass through one. 65535 is the highest port. No parameter is named "state" or "app";
  // such extra keys must do no harm.
  return Json::parse(R"({"text":"a","big":9007199254740993,"small":-5,"port":65535,"num":1,
                          "flag":true,"list":["x","y"],"state":"ignored","app":1})");
}

TEST_F(DispatchFixture, DecodesEveryArgumentType) {
  Reply r = call(valid_args());
  ASSERT_EQ(r.kind, Reply::Kind::Value) << r.value.dump();
  // The integer 1 comes back as 1.0 because the handler got a double, and the absent "maybe" as
  // null.
  EXPECT_EQ(r.value.dump(),
            R"({"text":"a","big":9007199254740993,"small":-5,"port":65535,"num":1.0,"flag":true,"list":["x","y"],"maybe":null})");
}

TEST_F(DispatchFixture, RejectsBadArgumentsWithTheKeyAndCommand) {
  // The large numbers sit just outside their types: 2^63 for int64, 2^31 for int32 and 70000 for a
  // port. 4294967296 is 2^32, whose lower 32 bits are all 0, so a decoder that merely cut it down
  // would accept it as 0.
  struct Case {
    const char* key;
    Json value;  // null Json with erase=true means absent
    bool erase;
  } cases[] = {
      {"text", 5, false},           {"text", nullptr, false},         {"text", nullptr, true},
      {"big", 1.5, false},          {"big", "5", false},              {"big", 9223372036854775808ull, false},
      {"small", 4294967296, false}, {"small", 2147483648, false},     {"port", 70000, false},
      {"port", -1, false},          {"num", "1", false},              {"flag", 1, false},
      {"list", Json::array({1}), false}, {"maybe", 3, false},
  };
  for (const auto& c : cases) {
    Json args = valid_args();
    if (c.erase) args.erase(c.key);
    else args[c.key] = c.value;
    Reply r = call(args);
    ASSERT_EQ(r.kind, Reply::Kind::Rejected) << c.key << " " << c.value.dump();
    auto text = r.value.get<std::string>();
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    EXPECT_NE(text.find("echo_types"), std::string::npos) << text;
  }
}

TEST_F(DispatchFixture, OptionalTakesAbsentAndNullAlike) {
  // valid_args leaves "maybe" out, a case DecodesEveryArgumentType covers, so null and a string
  // are tried here.
  Json args = valid_args();
  args["maybe"] = nullptr;
  EXPECT_EQ(call(args).value["maybe"], nullptr);
  args["maybe"] = "m";
  EXPECT_EQ(call(args).value["maybe"], "m");
}

TEST_F(DispatchFixture, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  // An array gets no error of its own: no key is found in it, so an argument is reported as
  // missing.
  Reply r = call(Json::array({"a"}));
  ASSERT_EQ(r.kind, Reply::Kind::Rejected);
  EXPECT_NE(r.value.get<std::string>().find("missing"), std::string::npos);
}

TEST_F(DispatchFixture, HandlerFailureIsTheAppErrorObject) {
  Reply r = Dispatcher(app, table).call("always_fails", Json::object());
  ASSERT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_EQ(r.value.dump(), R"({"code":"E_NOT_FOUND","detail":"episode"})");
}

TEST_F(DispatchFixture, NamesMatchExactly) {
  Dispatcher d(app, table);
  // Another case, a trailing space, a mere prefix and the empty name: dispatch returns false for
  // each, while call turns an unknown name into a rejection.
  for (const char* name : {"Always_fails", "always_fails ", "always", ""})
    EXPECT_FALSE(d.dispatch(name, Json::object(), [](Reply) {})) << name;
  EXPECT_EQ(d.call("Always_fails", Json::object()).kind, Reply::Kind::Rejected);
}

TEST_F(DispatchFixture, ASlowCommandDoesNotDelayAQuickOne) {
  std::promise<void> release;
  // Shared, because every running copy of the handler waits on the same promise.
  auto released = release.get_future().share();
  table->add("slow", [released](App&) -> Result<Json> {
    released.wait();
    return Json("slow");
  });
  table->add("quick", [](App&) -> Result<Json> { return Json("quick"); });
  Dispatcher d(app, table);

  std::promise<Json> slow_answer, quick_answer;
  // More slow calls than there are core workers, so the pool must grow.
  std::vector<std::promise<void>> parked(std::thread::hardware_concurrency() + 2);
  // With 8 hardware threads this parks 10 calls, and the slow one after them makes 11, all sent
  // before the quick one.
  for (auto& p : parked)
    ASSERT_TRUE(d.dispatch("slow", Json::object(), [&p](Reply) { p.set_value(); }));
  ASSERT_TRUE(d.dispatch("slow", Json::object(), [&](Reply r) { slow_answer.set_value(r.value); }));
  ASSERT_TRUE(d.dispatch("quick", Json::object(), [&](Reply r) { quick_answer.set_value(r.value); }));

  auto quick = quick_answer.get_future();
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(quick.get(), "quick");
  auto slow = slow_answer.get_future();
  // A wait of 0 ms only looks: the slow call must still be blocked now that the quick one has
  // answered, which shows that it was overtaken.
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Also keeps `parked` alive until the last callback has set its promise.
  for (auto& p : parked) ASSERT_EQ(p.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// What the process counts as its threads right now.
size_t process_threads() {
  // Linux lists the count as "Threads:" and a number. The label is 8 characters long, and stoul
  // skips the white space after it.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

TEST_F(DispatchFixture, TwoThousandBlockedCallsKeepTheThreadsBoundedAndAQuickCommandAnswers) {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  table->add("wait_for_cloud", [opened](App&) -> Result<Json> {
    opened.wait();
    return Json(nullptr);
  });
  table->add("task_count", [](App&) -> Result<Json> { return Json(0); });
  Dispatcher dispatcher(app, table);
  // Taken once the App runs, so the bound below limits only what the 2000 calls add.
  size_t before = process_threads();
  // Atomic, as the callbacks may run on several threads at once.
  std::atomic<int> answered{0};
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(dispatcher.dispatch("wait_for_cloud", Json::object(), [&](Reply) { ++answered; }));

  std::promise<Reply> quick;
  ASSERT_TRUE(dispatcher.dispatch("task_count", Json::object(), [&](Reply r) { quick.set_value(r); }));
  auto reply = quick.get_future();
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reply.get().value, 0);
  // The calls may add the default limit for blocking work plus the core workers.
  // hardware_concurrency may return 0, and max then keeps that term at 4.
  EXPECT_LE(process_threads(), before + RuntimeLimits{}.blocking + std::max(4u, std::thread::hardware_concurrency()));

  // Must come before the wait, since the blocked handlers end only once this is set. Idle then
  // means that all 2000 callbacks have run.
  open.set_value();
  EXPECT_TRUE(app->runtime->wait_idle_for(60s));
  EXPECT_EQ(answered, 2000);
}

TEST_F(DispatchFixture, ACommandThatCannotGetAThreadIsAnsweredWithAnError) {
  RuntimeLimits limits;
  // Plays a system that refuses every new thread. The App's runtime is replaced before the
  // dispatcher is made.
  limits.start_thread = [](std::function<void()>) { return false; };
  app->runtime = std::make_shared<Runtime>(limits);
  Reply answer;
  // True, because the command exists. The answer is read without any wait, so the error must
  // arrive before dispatch returns.
  EXPECT_TRUE(Dispatcher(app, table).dispatch("always_fails", Json::object(), [&](Reply r) { answer = r; }));
  EXPECT_EQ(answer.kind, Reply::Kind::Error);
  EXPECT_EQ(answer.value["code"], "E_SERVER");
}

}  // namespace
}  // namespace vistora
