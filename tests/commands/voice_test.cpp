/*
 * Exercises the speech and voice cloning commands against a fake service, with real files in the
 * test's folder. voice_tts turns its arguments into a JSON request and the base64 audio of the
 * reply into a new file under the project's voices folder. voice_clone goes the other way, from a
 * recording on disk to base64 in a request. The tests therefore look at both ends, the request log
 * of the fake and the files stored. SetUp provides what the commands require: a server address,
 * tokens and a row for project p1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

class VoiceCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", fake.base_url()).ok());
    auto pair = fake.service().sign_in("yu@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
    sql_exec("INSERT INTO project(id, title, media_root, created_at, updated_at) VALUES ('p1', 'P', 'p1', 0, 0)");
  }
  void reply_tts(const Json& reply) { fake.script("POST", "/v1/ai/tts", fakecloud::Reply::json(200, reply)); }
  Json tts_args(const std::string& project_id = "p1") {
    return {{"projectId", project_id}, {"text", "你好"}, {"voiceType", "fake-voice-f"}};
  }
  // Takes the path as voice_tts returns it, relative to the media folder. A file that cannot be
  // opened reads as "", the same as an empty one.
  std::string read_media(const std::string& rel) {
    std::ifstream in(app->state.media_dir / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  size_t voice_files(const std::string& project_id = "p1") {
    fs::path folder = app->state.media_dir / project_id / "voices";
    // directory_iterator throws on a missing folder, and the folder may be missing when nothing
    // was stored.
    if (!fs::exists(folder)) return 0;
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  }
  // Writes `bytes` to a recording named `name` in a folder of its own.
  std::string recording(const std::string& name, const std::string& bytes = "RIFF....WAVE") {
    // A numbered folder for each recording leaves the file name exactly as given, which matters
    // because the audio format is taken from it.
    fs::path folder = dir.path() / ("rec" + std::to_string(++recordings));
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is handed out.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  }
  // The body of the newest request to `path`.
  Json last_body(const std::string& path) {
    // Later matches overwrite earlier ones, and the result stays null if no request went to that
    // path.
    Json body;
    for (const auto& r : fake.requests())
      if (r.path == path) body = r.json();
    return body;
  }
  // Every "voices" folder anywhere in the test's folder.
  size_t voices_folders() {
    size_t n = 0;
    // Searches beyond the media folder, so a folder created through an id such as "../p1" would be
    // counted as well.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      n += entry.is_directory() && entry.path().filename() == "voices";
    return n;
  }

  fakecloud::FakeCloud fake;
  int recordings = 0;
};

TEST_F(VoiceCommands, TheVoiceListIsTheServicesReplyUnchanged) {
  Json list = ok("voice_list");
  EXPECT_EQ(list["presets"][0]["id"], "fake-voice-f");
  EXPECT_EQ(list["cloned"], Json::array());
}

TEST_F(VoiceCommands, SpeechIsStoredAsANewMp3InTheProjectsVoicesFolder) {
  reply_tts({{"audio_base64", base64_encode("hello")}, {"chars", 2}, {"credits", 1}});
  Json result = ok("voice_tts", tts_args());
  // tts_args gives neither speed nor emotion, so 1.0 and the empty text are the command's
  // defaults.
  EXPECT_EQ(last_body("/v1/ai/tts"),
            (Json{{"emotion", ""}, {"speed_ratio", 1.0}, {"text", "你好"}, {"voice_type", "fake-voice-f"}}));
  EXPECT_EQ(result["chars"], 2);
  EXPECT_EQ(result["credits"], 1);
  std::string path = result["path"];
  // The 7 that opens the third group is the version digit of a UUID, so version 7 ids are
  // required.
  std::regex stored_name("p1/voices/[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.mp3");
  EXPECT_TRUE(std::regex_match(path, stored_name)) << path;
  EXPECT_EQ(read_media(path), "hello");
}

TEST_F(VoiceCommands, SpeedAndEmotionGoAsGiven) {
  Json args = tts_args();
  args["speedRatio"] = 1.25;
  args["emotion"] = "sad";
  ok("voice_tts", args);
  Json body = last_body("/v1/ai/tts");
  EXPECT_EQ(body["speed_ratio"], 1.25);
  EXPECT_EQ(body["emotion"], "sad");
}

TEST_F(VoiceCommands, EmptyAudioIsStoredAsAnEmptyFile) {
  reply_tts({{"audio_base64", ""}, {"chars", 3}});
  Json result = ok("voice_tts", tts_args());
  // Must come before the lookup of "credits": operator[] on a mutable object adds a missing key as
  // null, which would hide that the command left it out.
  EXPECT_EQ(result.size(), 3u);
  EXPECT_EQ(result["chars"], 3);
  EXPECT_EQ(result["credits"], nullptr);
  EXPECT_EQ(result.begin().key(), "chars");
  // file_size throws if the file is missing, whereas read_media could not tell a missing file from
  // an empty one.
  EXPECT_EQ(fs::file_size(app->state.media_dir / result["path"].get<std::string>()), 0u);
}

TEST_F(VoiceCommands, TwoCallsStoreTwoFiles) {
  std::string first = ok("voice_tts", tts_args())["path"];
  std::string second = ok("voice_tts", tts_args())["path"];
  EXPECT_NE(first, second);
  EXPECT_EQ(voice_files(), 2u);
}

// Without a text under audio_base64 the answer is "no audio", even for an array holding valid
// base64. Text that does not decode is "bad audio", and the decoder is strict: "aGVsbG8=" is
// "hello", but dropping the padding or putting a line break or space inside is refused.
TEST_F(VoiceCommands, AReplyWithoutReadableAudioStoresNothing) {
  const struct {
    Json reply;
    const char* detail;
  } cases[] = {
      {Json{{"chars", 3}}, "no audio"},
      {Json{{"audio_base64", 12}}, "no audio"},
      {Json::array({"aGVsbG8="}), "no audio"},
      {Json{{"audio_base64", "aGVsbG8"}}, "bad audio"},
      {Json{{"audio_base64", "aGVs\nbG8="}}, "bad audio"},
      {Json{{"audio_base64", "aGVs bG8="}}, "bad audio"},
  };
  for (const auto& c : cases) {
    reply_tts(c.reply);
    EXPECT_EQ(fails("voice_tts", tts_args()), (Json{{"code", "E_SERVER"}, {"detail", c.detail}})) << c.reply;
  }
  EXPECT_EQ(voice_files(), 0u);
}

TEST_F(VoiceCommands, AProjectIdThatIsNoPlainFolderNameOrNoProjectIsRefusedBeforeSending) {
  // "p2" would do as a folder name and fails because no such project exists. "a\b" and "c:" are
  // refused too, though a POSIX file system would accept them as ordinary names.
  for (const char* id : {"..", ".", "...", "", "a/b", "a\\b", "c:", "../p1", "p2"}) {
    EXPECT_EQ(fails("voice_tts", tts_args(id))["code"], "E_PARAM") << id;
  }
  EXPECT_EQ(fake.count("POST", "/v1/ai/tts"), 0u);
  EXPECT_EQ(voices_folders(), 0u);
}

TEST_F(VoiceCommands, ServiceErrorsPassThroughAndStoreNothing) {
  fake.script("POST", "/v1/ai/tts",
              fakecloud::Reply::json(402, {{"code", "E_INSUFFICIENT_CREDITS"}, {"message", "top up"}}));
  // The code passes through as it is, while the service's "message" arrives as "detail".
  EXPECT_EQ(fails("voice_tts", tts_args()), (Json{{"code", "E_INSUFFICIENT_CREDITS"}, {"detail", "top up"}}));
  EXPECT_EQ(voice_files(), 0u);
}

TEST_F(VoiceCommands, CloningSendsTheRecordingWithTheFormatOfItsName) {
  // The format is the lower-cased text after the last dot. "noext" and ".mp3" count as having no
  // extension and fall back to wav, but "x." has an empty one, which is sent as it is.
  const struct {
    const char* name;
    const char* format;
  } cases[] = {
      {"Line1.WAV", "wav"}, {"take.final.M4A", "m4a"}, {"noext", "wav"},
      {".mp3", "wav"},      {"x.", ""},                {"a b.Mp3", "mp3"},
  };
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  std::string bytes("\x00\x01\xfe\xffwave", 8);
  for (const auto& c : cases) {
    Json reply = ok("voice_clone", {{"name", "Mei"}, {"filePath", recording(c.name, bytes)}});
    EXPECT_EQ(reply["status"], "training") << c.name;
    EXPECT_EQ(last_body("/v1/ai/voice/clone"),
              (Json{{"audio_base64", base64_encode(bytes)}, {"audio_format", c.format}, {"name", "Mei"}}))
        << c.name;
  }
}

TEST_F(VoiceCommands, ARecordingThatCannotBeReadSendsNothing) {
  fs::create_directories(dir.path() / "folder.wav");
  for (fs::path path : {dir.path() / "missing.wav", dir.path() / "folder.wav"})
    EXPECT_EQ(fails("voice_clone", {{"name", "Mei"}, {"filePath", path.string()}})["code"], "E_IO") << path;
  EXPECT_EQ(fake.count("POST", "/v1/ai/voice/clone"), 0u);
}

TEST_F(VoiceCommands, TheSpeakerIdIsOneEncodedQueryValue) {
  // Letters, digits and "-._~" stay as they are, and other characters are written byte by byte in
  // UTF-8, so 岚 becomes three escapes. A space is %20, not a plus sign. Left raw, "&" or "#" would
  // end the value early.
  const struct {
    const char* id;
    const char* query;
  } cases[] = {
      {"a b&c", "speaker_id=a%20b%26c"},
      {"spk-1_x.~", "speaker_id=spk-1_x.~"},
      {"../x?y=1#z", "speaker_id=..%2Fx%3Fy%3D1%23z"},
      {"岚", "speaker_id=%E5%B2%9A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok("voice_clone_status", {{"speakerId", c.id}})["status"], "ready");
    auto log = fake.requests();
    EXPECT_EQ(log.back().path, "/v1/ai/voice/clone/status");
    EXPECT_EQ(log.back().query, c.query);
  }
}

TEST_F(VoiceCommands, SignedOutEveryCommandFailsBeforeSending) {
  // The project and the recording used below are both valid, so the missing login is the one
  // reason to fail. SetUp signs in on the service object directly, which leaves the request log
  // empty.
  tokens->clear();
  const Json login_required = {{"code", "E_NOT_LOGGED_IN"}, {"detail", "login required"}};
  EXPECT_EQ(fails("voice_list"), login_required);
  EXPECT_EQ(fails("voice_tts", tts_args()), login_required);
  EXPECT_EQ(fails("voice_clone", {{"name", "Mei"}, {"filePath", recording("a.wav")}}), login_required);
  EXPECT_EQ(fails("voice_clone_status", {{"speakerId", "spk-1"}}), login_required);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vistora
