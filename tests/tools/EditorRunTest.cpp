// `beatline edit` run as a demo maker runs it, talked to over HTTP as the page does.
#include "content/Json.h"
#include "content/WholeFile.h"
#include "render/ImageDecoding.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <optional>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// A project whose picture is its beat (see kBeatShader), from beat -10 to 300 at 120 bpm,
// with two seconds of a sine as its music.
Json writeBeatProject(const std::filesystem::path& project) {
    // The music is a WAV of 88200 frames of a sine with period 100 and amplitude 8000, stored
    // under the name music.mp3. The editor is expected to serve it as audio/wav.
    test::writeTextFile(project / "resources/quad.vert", test::kQuadVertex);
    test::writeTextFile(project / "resources/main.frag", test::kBeatShader);
    const std::vector<uint8_t> music = test::wavFile(test::sineFrames(88200, 100, 8000));
    std::filesystem::create_directories(project / "resources");
    writeWholeFile((project / "resources/music.mp3").string(), music.data(), music.size());
    Json document = test::emptyProduction(200.0);
    document.erase("music");
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/quad.vert",
        "fragment_shader_filename": "resources/main.frag", "uniform_defs": []}])");
    document["effects"] = Json::parse(R"([{"name": "main", "program": "resources/main.frag", "textures": [],
        "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    // One event from beat -10 to 300 covers every beat the tests request, so every frame shows the
    // shader.
    document["events"] = Json::parse(R"([{"name": "main", "type": 1, "effect": "main", "start_beat": -10.0,
        "end_beat": 300.0, "visible": "true", "control_points": {}}])");
    test::writeTextFile(project / "project.json", document.dump(2));
    return document;
}

// The beat a picture of kBeatShader shows.
double beatOfPixel(unsigned r, unsigned g) {
    // The picture holds beat*16 as a 16-bit value, red as the high byte and green as the low byte.
    // For example, beat 42.25 gives 676 = 2*256 + 164, so r=2 and g=164.
    return (r * 256 + g) / 16.0;
}

class EditorRun : public ::testing::Test {
  protected:
    // The temporary folder is the editor's working directory: the project lives in project/ and
    // the editor's output goes to edit.txt.
    test::TempDir dir;
    std::unique_ptr<test::Process> editor;
    int port = 0;
    std::string token;
    // The document writeBeatProject wrote; disk and GET answers are compared against it.
    Json original;

    // Starts the editor on the beat project; `prefix` goes before the command (env ...).
    void start(const std::vector<std::string>& options, const std::vector<std::string>& prefix = {}) {
        // A test may write the project itself first, with leftovers beside it; start then leaves
        // that project alone.
        if (!std::filesystem::exists(dir / "project/project.json"))
            original = writeBeatProject(dir / "project");
        std::vector<std::string> command = prefix;
        // stdbuf -oL line-buffers the editor's stdout, so the address line reaches edit.txt as
        // soon as it is printed. --port 0 lets the system pick a free port, which is then read
        // back from the output.
        command.insert(command.end(), {"stdbuf", "-oL", test::builtExecutable("beatline").string(), "edit",
                                       "project", "--port", "0"});
        command.insert(command.end(), options.begin(), options.end());
        editor = std::make_unique<test::Process>(command, dir.path(), dir / "edit.txt");
        // "/?token=" appears only in the address line, so seeing it means the editor is listening;
        // 120 s allows for a slow start.
        ASSERT_TRUE(editor->waitForOutput("/?token=", 120s));
        const std::string output = test::readText(dir / "edit.txt");
        const size_t at = output.find("Editor: http://127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << output;
        const size_t line = output.find('\n', at);
        // The token runs to the end of the line, so the newline must already be there before the
        // token is cut out.
        ASSERT_NE(line, std::string::npos) << "the address line is not ended: " << output;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "Editor: http://127.0.0.1:%d/", &port), 1);
        // 7 is the length of "?token=".
        token = output.substr(output.find("?token=", at) + 7, line - output.find("?token=", at) - 7);
    }

    void TearDown() override {
        if (!editor) return;
        // SIGTERM must end the editor with status 0 within 60 s; if it does not, its output is
        // printed.
        editor->signal(SIGTERM);
        EXPECT_EQ(editor->wait(60s), 0) << test::readText(dir / "edit.txt");
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        // The long timeouts allow for slow frame and analysis answers.
        c.set_read_timeout(120, 0);
        c.set_write_timeout(120, 0);
        return c;
    }
    // The helpers send the token in a Bearer header, not in the query.
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + token}}; }

    httplib::Result get(const std::string& path) { return client().Get(path, auth()); }
    httplib::Result put(const std::string& path, const std::string& body) {
        return client().Put(path, auth(), body, "application/json");
    }
    // A save made on `version` (no If-Match when empty).
    httplib::Result putProject(const Json& document, const std::string& version) {
        httplib::Headers headers = auth();
        // Without a version no If-Match is sent, which the editor answers with 428.
        if (!version.empty()) headers.emplace("If-Match", version);
        return client().Put("/api/project", headers, document.dump(), "application/json");
    }
    // The ETag of the editor's current document, as a page holds it after loading.
    std::string version() { return get("/api/project")->get_header_value("ETag"); }
    std::string diskDocument() { return test::readText(dir / "project/project.json"); }
};

TEST_F(EditorRun, EveryRequestNeedsTheTokenAndALoopbackHost) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    EXPECT_GE(token.size(), 32u);
    // The token is accepted from the query or the header, with any case of Bearer and extra
    // spaces. A partial token, the bare token or a wrong one is refused, and the page "/" needs
    // the token too. The Host must be loopback with this exact port.
    const struct {
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"/api/project", {}, 403},
        {"/api/project?token=" + token, {}, 200},
        {"/api/project?token=" + token.substr(1), {}, 403},
        {"/api/project", {{"Authorization", "Bearer " + token}}, 200},
        {"/api/project", {{"Authorization", "bearer " + token}}, 200},
        {"/api/project", {{"Authorization", "BEARER  " + token}}, 200},
        {"/api/project", {{"Authorization", "Bearer wrong"}}, 403},
        {"/api/project", {{"Authorization", token}}, 403},
        {"/", {}, 403},
        {"/?token=" + token, {}, 200},
        {"/api/project?token=" + token, {{"Host", "evil.example:" + std::to_string(port)}}, 403},
        {"/api/project?token=" + token, {{"Host", "localhost:" + std::to_string(port)}}, 200},
        {"/api/project?token=" + token, {{"Host", "127.0.0.1:1"}}, 403},
        {"/api/project?token=" + token, {{"Host", "127.0.0.1"}}, 403},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = c.headers;
        // A foreign Origin on a read does not turn it away, but no answer may grant that site
        // cross-origin access.
        headers.emplace("Origin", "http://evil.example");
        const auto answer = client().Get(c.path, headers);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
        EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin")) << c.path;
        if (c.status == 403) {
            // A refusal must not carry the project document.
            EXPECT_EQ(answer->body.find("\"bpm\""), std::string::npos);
        }
    }
    // A preflight from another site gets no CORS answer either.
    const auto preflight = client().Options(
        "/api/project", {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "PUT"}});
    ASSERT_TRUE(preflight);
    // The preflight from another site is refused outright.
    EXPECT_EQ(preflight->status, 403);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(EditorRun, ServesOnlyThePageAndTheNamedEndpoints) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    const auto page = get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    // Only the sizes are compared, because each answer has its own nonce of the same length.
    EXPECT_EQ(get("/index.html")->body.size(), page->body.size()); // the same page, with another nonce
    // Only the named routes exist. Project files, traversal in plain or percent-encoded form,
    // system files, a doubled slash and near-misses of real routes all get 404, with nothing from
    // the project or the system in the body.
    for (const std::string path :
         {"/project.json", "/../project.json", "/%2e%2e/project.json", "/resources/main.frag",
          "/..%2fproject.json", "/api/../project.json", "/etc/passwd", "//etc/passwd", "/index.html/..",
          "/api/projects", "/api/music/../../project.json"}) {
        const auto answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
        EXPECT_EQ(answer->body.find("quad"), std::string::npos) << path;
        EXPECT_EQ(answer->body.find("root:"), std::string::npos) << path;
    }
    // The page runs only its own scripts: each of its inline ones carries this answer's nonce.
    ASSERT_EQ(page->get_header_value_count("Content-Security-Policy"), 1u);
    const std::string policy = page->get_header_value("Content-Security-Policy");
    const size_t nonceAt = policy.find("'nonce-");
    ASSERT_NE(nonceAt, std::string::npos) << policy;
    // The nonce runs from just after "'nonce-" (7 characters) to the next single quote.
    const std::string nonce = policy.substr(nonceAt + 7, policy.find('\'', nonceAt + 7) - nonceAt - 7);
    EXPECT_NE(policy.find("script-src 'self' 'nonce-"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_NE(page->body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
    // A second GET must carry a different policy, because each answer gets a fresh nonce.
    EXPECT_NE(get("/")->get_header_value("Content-Security-Policy"), policy) << "one nonce per answer";
    // Every kind of answer, whether page, API or script, forbids framing.
    for (const std::string path : {"/", "/api/project", "/api/status", "/app.js"})
        EXPECT_EQ(get(path)->get_header_value("X-Frame-Options"), "DENY") << path;
    const std::string music = test::readText(dir / "project/resources/music.mp3");
    const auto whole = get("/api/music");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    // The type follows the file's bytes, which are WAV, not its .mp3 name.
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole->body, music);
    const std::string size = std::to_string(music.size());
    const struct {
        std::string range;
        int status;
        std::string contentRange;
        std::string body;
    } ranges[] = {
        {"bytes=0-99", 206, "bytes 0-99/" + size, music.substr(0, 100)},
        {"bytes=1000-", 206, "bytes 1000-" + std::to_string(music.size() - 1) + "/" + size,
         music.substr(1000)},
        {"bytes=-10", 206,
         "bytes " + std::to_string(music.size() - 10) + "-" + std::to_string(music.size() - 1) + "/" + size,
         music.substr(music.size() - 10)},
        {"bytes=" + size + "-", 416, "bytes */" + size, ""},
        {"bytes=0-1,4-5", 200, "", music},
    };
    for (const auto& c : ranges) {
        httplib::Headers headers = auth();
        headers.emplace("Range", c.range);
        const auto answer = client().Get("/api/music", headers);
        ASSERT_TRUE(answer) << c.range;
        EXPECT_EQ(answer->status, c.status) << c.range;
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes") << c.range;
        if (c.status == 416) {
            EXPECT_EQ(Json::parse(answer->body)["kind"], "range_not_satisfiable") << answer->body;
        } else {
            // == is used here so that a failure prints body sizes rather than binary bodies.
            EXPECT_TRUE(answer->body == c.body) << c.range << ": " << answer->body.size() << " bytes";
        }
    }
    const auto schema = get("/api/schema");
    ASSERT_TRUE(schema);
    EXPECT_EQ(Json::parse(schema->body)["$schema"], "https://json-schema.org/draft/2020-12/schema");
}

TEST_F(EditorRun, BadBodiesChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    const std::string before = diskDocument();
    const std::vector<std::string> bodies = {"",       "not json", "{\"bpm\": 1",
                                             "[1, 2]", "\"x\"",    std::string(100000, '[')};
    for (const std::string& body : bodies) {
        httplib::Headers headers = auth();
        // If-Match "*" passes the version check, so each 400 is caused by the body itself.
        headers.emplace("If-Match", "*");
        const auto answer = client().Put("/api/project", headers, body, "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << body.substr(0, 20);
        EXPECT_EQ(Json::parse(answer->body)["kind"], "bad_request");
        EXPECT_TRUE(Json::parse(answer->body).contains("error"));
    }
    // Larger than the cap: refused before it is read whole.
    const auto huge = put("/api/project", std::string(65u << 20, ' '));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);
    EXPECT_EQ(Json::parse(huge->body)["kind"], "too_large");
    // Each query is refused with 400: a zero, over-large, negative, overflowing or non-numeric
    // size; a missing or non-decimal beat; nan, inf, hex, or a '+' sign.
    for (const std::string query :
         {"beat=1&width=0&height=10", "beat=1&width=4097&height=10", "beat=1&width=10&height=abc",
          "beat=x&width=10&height=10", "width=10&height=10", "beat=1&width=-5&height=10",
          "beat=1&width=99999999999&height=10", "beat=nan&width=10&height=10", "beat=0x10&width=10&height=10",
          "beat=1&width=0x10&height=10", "beat=inf&width=10&height=10", "beat=1&width=+5&height=10"}) {
        const auto answer = get("/api/frame?" + query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << query;
    }
    for (const std::string body :
         {"x", "[]", "{\"beat\": \"1\"}", "{\"playing\": 1}", "{\"loop\": [2, 1]}", "{\"loop\": [1]}"}) {
        const auto answer = put("/api/transport", body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << body;
    }
    // None of these requests changed the file, changed the served document or made a backup.
    EXPECT_EQ(diskDocument(), before);
    EXPECT_EQ(Json::parse(get("/api/project")->body), original);
    EXPECT_FALSE(std::filesystem::exists(dir / "project/project.json.bak"));
}

TEST_F(EditorRun, APutIsCheckedSavedAndBackedUp) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    const std::string before = diskDocument();
    // The edit adds a track "nothing" that drives nothing, the misspelt key "strat_beat" and an
    // "editor" section. The save still succeeds, and the check reports on it afterwards.
    Json edited = original;
    edited["events"][0]["start_beat"] = -9.0;
    edited["events"][0]["control_points"]["nothing"] =
        Json::parse(R"({"control_points": [{"beat": 0.0, "value": 1.0}], "mode": 1, "repeat": false})");
    edited["events"][0]["strat_beat"] = 1.0;
    edited["editor"] = Json::parse(R"({"markers": [{"beat": 16, "name": "drop"}]})");
    const std::string loaded = version();
    const auto answer = putProject(edited, loaded);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const Json result = Json::parse(answer->body);
    EXPECT_EQ(result["saved"], true);
    // The answer names the new version, as GET does from now on.
    const std::string saved = answer->get_header_value("ETag");
    // The save's ETag differs from the one it was made on; its body and later GETs name the same
    // new tag.
    EXPECT_NE(saved, loaded);
    EXPECT_EQ(result["etag"], saved);
    EXPECT_EQ(version(), saved);
    // The save is answered before it is checked; the check of that version is asked for.
    EXPECT_FALSE(result.contains("messages"));
    // %22 is the quote sign, so the query carries the ETag with its quotes.
    const std::string quote = "%22"; // an ETag is a quoted string
    const Json checked =
        Json::parse(get("/api/check?etag=" + quote + saved.substr(1, saved.size() - 2) + quote)->body);
    // current is true because the tag asked about is the latest one.
    EXPECT_EQ(checked["current"], true);
    EXPECT_EQ(checked["etag"], saved);
    // The editor's own key is no finding.
    for (const Json& message : checked["messages"])
        EXPECT_FALSE(message["pointer"].get<std::string>().starts_with("/editor")) << message.dump();
    // The check's warning about the track that drives nothing comes back with the save.
    bool warned = false;
    for (const Json& message : checked["messages"]) {
        EXPECT_TRUE(message.contains("pointer"));
        warned = warned || (message["severity"] == "warning" &&
                            message["text"].get<std::string>().find("\"nothing\"") != std::string::npos);
    }
    EXPECT_TRUE(warned) << checked.dump();
    // The project form's messages name their place in the document.
    bool placed = false;
    for (const Json& message : checked["messages"])
        placed = placed || message["pointer"] == "/events/0/strat_beat";
    EXPECT_TRUE(placed) << checked.dump();
    // The disk holds the edit and the backup holds the text from before. GET serves the edit,
    // /api/check without a tag gives the same messages, and status lists no change on disk.
    EXPECT_EQ(Json::parse(diskDocument()), edited);
    EXPECT_EQ(test::readText(dir / "project/project.json.bak"), before);
    EXPECT_EQ(Json::parse(get("/api/project")->body), edited);
    EXPECT_EQ(Json::parse(get("/api/check")->body)["messages"], checked["messages"]);
    EXPECT_EQ(Json::parse(get("/api/status")->body)["changedOnDisk"], Json::array());
    // Its own save is not a change on disk: the next one on the saved version goes through;
    // one on the version before it is stale.
    edited["events"][0]["start_beat"] = -8.0;
    // A save on the version before is 412, while one on the version just returned succeeds. So the
    // editor's own write does not count as an outside change.
    EXPECT_EQ(putProject(edited, loaded)->status, 412);
    EXPECT_EQ(putProject(edited, saved)->status, 200);
}

// Two pages on one project, an outside editor and a kill: no save is lost without a choice.
TEST_F(EditorRun, VersionsGuardProjectJsonAndNothingElseBlocksASave) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    const std::string base = version();
    ASSERT_FALSE(base.empty());
    Json tab1 = original;
    tab1["end_beat"] = 100.0;
    Json tab2 = original;
    tab2["bpm"] = 130.0;

    const auto required = putProject(tab1, "");
    ASSERT_TRUE(required);
    // A save with no If-Match at all is refused with 428 version_required.
    EXPECT_EQ(required->status, 428);
    EXPECT_EQ(Json::parse(required->body)["kind"], "version_required");
    const auto first = putProject(tab1, base);
    ASSERT_EQ(first->status, 200) << first->body;
    // The second page saves on the version both loaded: it is told, with what is there now.
    const auto stale = putProject(tab2, base);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 412);
    Json answer = Json::parse(stale->body);
    EXPECT_EQ(answer["kind"], "version_stale");
    // The 412 answer carries the current tag and the document now on disk, the first page's, so
    // the page can choose. There is no disk_error because the file reads.
    EXPECT_EQ(answer["etag"], first->get_header_value("ETag"));
    EXPECT_EQ(answer["project"], tab1);
    EXPECT_FALSE(answer.contains("disk_error"));
    EXPECT_EQ(Json::parse(diskDocument()), tab1);
    // Keep mine: written over whatever is there.
    const auto mine = client().Put("/api/project", {{"Authorization", "Bearer " + token}, {"If-Match", "*"}},
                                   tab2.dump(), "application/json");
    // If-Match "*" writes over whatever is there.
    ASSERT_EQ(mine->status, 200);
    EXPECT_EQ(Json::parse(diskDocument()), tab2);

    // An outside editor changes project.json: the version on disk is the current one.
    Json theirs = original;
    theirs["bpm"] = 140.0;
    // The file is written directly, as another program would write it.
    test::writeTextFile(dir / "project/project.json", theirs.dump(2));
    // The editor notices the change itself; status lists project.json once it has, within 10 s.
    ASSERT_TRUE(test::waitUntil(
        [&] { return Json::parse(get("/api/status")->body)["changedOnDisk"] == Json{"project.json"}; }, 10s));
    // The tag the editor returned for its own save is stale now that the file changed under it.
    const auto outside = putProject(tab2, mine->get_header_value("ETag"));
    EXPECT_EQ(outside->status, 412);
    answer = Json::parse(outside->body);
    EXPECT_EQ(answer["project"], theirs);
    EXPECT_EQ(Json::parse(diskDocument()), theirs);
    // Take theirs: the version the 412 named saves.
    Json merged = theirs;
    merged["end_beat"] = 90.0;
    // A save on the tag named in the 412 answer succeeds.
    EXPECT_EQ(putProject(merged, answer["etag"].get<std::string>())->status, 200);

    // A broken project.json: its reason comes back, and only a save over everything replaces it.
    test::writeTextFile(dir / "project/project.json", "{\"bpm\": 1");
    // Even on the version GET now reports, the save is refused while the file does not parse. The
    // answer has a null project and says why.
    const auto broken = putProject(merged, version());
    ASSERT_EQ(broken->status, 412);
    answer = Json::parse(broken->body);
    EXPECT_TRUE(answer["project"].is_null());
    EXPECT_NE(answer["disk_error"].get<std::string>().find("project.json does not read"), std::string::npos)
        << broken->body;
    // Reload is refused with 422 does_not_read, and the editor keeps serving its last document.
    const auto reload = client().Post("/api/reload", auth(), "", "application/json");
    EXPECT_EQ(reload->status, 422);
    EXPECT_EQ(Json::parse(reload->body)["kind"], "does_not_read");
    EXPECT_EQ(Json::parse(get("/api/project")->body), merged) << "the editor keeps its document";
    // Only If-Match "*" replaces the broken file.
    const auto over = client().Put("/api/project", {{"Authorization", "Bearer " + token}, {"If-Match", "*"}},
                                   merged.dump(), "application/json");
    ASSERT_EQ(over->status, 200);
    EXPECT_EQ(Json::parse(diskDocument()), merged);

    // A shader broken on disk never blocks a save; its compile error shows in the status.
    test::writeTextFile(dir / "project/resources/main.frag", std::string(test::kBeatShader) + "\nbroken;\n");
    Json moved = merged;
    moved["events"][0]["start_beat"] = -8.0;
    const auto saved = putProject(moved, over->get_header_value("ETag"));
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(Json::parse(diskDocument()), moved);
    // Status must list main.frag as not ok, with an error on a line after the first, because the
    // broken line was appended at the end.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const Json status = Json::parse(get("/api/status")->body);
            for (const Json& program : status["programs"])
                for (const Json& message : program["messages"])
                    if (program["program"] == "resources/main.frag" && !program["ok"].get<bool>() &&
                        message["file"] == "resources/main.frag" && message["severity"] == "error" &&
                        message["line"].get<int>() > 1)
                        return true;
            return false;
        },
        30s))
        << get("/api/status")->body;
}

// What a state-changing request from another site, or an overlarge frame, gets; and what a
// killed save left is gone at the next start.
TEST_F(EditorRun, ProbesFromOutsideAndLeftovers) {
    // The project is written before start so leftovers can sit beside it; start then finds
    // project.json and keeps it.
    original = writeBeatProject(dir / "project");
    // A half-written temporary file and a .bak.new, as a killed save leaves them; start must
    // remove both.
    test::writeTextFile(dir / "project/.project.json.Ab12Cd", "{\"half\":");
    test::writeTextFile(dir / "project/project.json.bak.new", "{}");
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "project/.project.json.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(dir / "project/project.json.bak.new"));

    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    const struct {
        std::string method;
        std::string path;
        std::string origin;
        int status;
        const char* kind;
    } cases[] = {
        {"PUT", "/api/transport", "http://evil.example", 403, "forbidden"},
        {"PUT", "/api/transport", self, 200, ""},
        {"PUT", "/api/transport", "", 200, ""},
        {"PUT", "/api/transport", "null", 403, "forbidden"},
        {"POST", "/api/reload", "http://evil.example", 403, "forbidden"},
        {"POST", "/api/reload", "http://localhost:" + std::to_string(port), 403, "forbidden"},
        {"PUT", "/api/project", "http://evil.example", 403, "forbidden"},
        {"GET", "/api/transport", "http://evil.example", 200, ""},
        {"GET", "/api/frame?beat=1&width=1921&height=1080", "", 400, "frame_too_large"},
        {"GET", "/api/frame?beat=0x10&width=16&height=16", "", 400, "bad_request"},
        {"GET", "/api/nothing", "", 404, "not_found"},
        {"POST", "/api/window", "", 503, "no_display"},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = auth();
        // If-Match "*" goes on every request so a version check never decides the status; each PUT
        // sends "{}".
        headers.emplace("If-Match", "*");
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        httplib::Result answer = c.method == "GET" ? client().Get(c.path, headers)
                                 : c.method == "POST"
                                     ? client().Post(c.path, headers, "", "application/json")
                                     : client().Put(c.path, headers, "{}", "application/json");
        ASSERT_TRUE(answer) << c.method << " " << c.path;
        EXPECT_EQ(answer->status, c.status)
            << c.method << " " << c.path << " from " << c.origin << ": " << answer->body;
        if (c.status >= 400) {
            EXPECT_EQ(Json::parse(answer->body)["kind"], c.kind) << c.path << ": " << answer->body;
        }
    }
    // No request here changed project.json.
    EXPECT_EQ(Json::parse(diskDocument()), original);
}

TEST_F(EditorRun, FramesAreTheBeatAskedForAndTheMusicIsAnalysed) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-window"}));
    for (const double beat : {100.0, 12.5}) {
        // Each frame must be a 64x36 PNG whose corners decode to exactly the beat requested. For
        // example, beat 100 is 1600 = 6*256 + 64, so r=6 and g=64.
        const auto answer = get("/api/frame?beat=" + std::to_string(beat) + "&width=64&height=36");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png");
        const SurfacePtr decoded =
            decodeImageBytes(reinterpret_cast<const uint8_t*>(answer->body.data()), answer->body.size());
        ASSERT_NE(decoded, nullptr);
        // The image is turned into straight RGBA, so each pixel is four bytes with red first.
        const SurfacePtr image = straightRgba(decoded.get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w, 64);
        EXPECT_EQ(image->h, 36);
        const auto pixel = [&](int x, int y) {
            // Rows are pitch bytes apart, which can be more than width*4.
            return static_cast<const uint8_t*>(image->pixels) + size_t(y) * size_t(image->pitch) +
                   size_t(x) * 4;
        };
        EXPECT_EQ(beatOfPixel(pixel(0, 0)[0], pixel(0, 0)[1]), beat);
        EXPECT_EQ(beatOfPixel(pixel(63, 35)[0], pixel(63, 35)[1]), beat);
    }
    const auto analysis = get("/api/analysis");
    ASSERT_TRUE(analysis);
    ASSERT_EQ(analysis->status, 200) << analysis->body;
    const Json overview = Json::parse(analysis->body);
    EXPECT_NEAR(overview["duration"].get<double>(), 2.0, 0.01);
    EXPECT_EQ(overview["bpm"], 120.0);
    const Json& waveform = overview["waveform"];
    // The column count may differ by up to 2 from 2 s × perSecond.
    ASSERT_NEAR(double(waveform["max"].size()), 2.0 * waveform["perSecond"].get<double>(), 2.0);
    // The sine's amplitude of 8000/32768 is about 0.244; column 50 lies well inside the music.
    EXPECT_NEAR(waveform["max"][50].get<double>(), 8000.0 / 32768.0, 0.01);
    EXPECT_NEAR(waveform["min"][50].get<double>(), -8000.0 / 32768.0, 0.01);
    const Json& spectrogram = overview["spectrogram"];
    EXPECT_GT(spectrogram["bins"].get<int>(), 0);
    EXPECT_FALSE(spectrogram["data"].get<std::string>().empty());
}

TEST_F(EditorRun, WithoutGlFramesAre503AndTheRestWorks) {
    // SDL's dummy video driver has no GL, as a machine without a display.
    ASSERT_NO_FATAL_FAILURE(start({}, {"env", "-u", "DISPLAY", "SDL_VIDEODRIVER=dummy"}));
    const auto frame = get("/api/frame?beat=1&width=64&height=36");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 503);
    // A frame is 503 with an error naming GL, and status reports no window. Saving and analysis
    // still work.
    EXPECT_NE(Json::parse(frame->body)["error"].get<std::string>().find("GL"), std::string::npos);
    EXPECT_EQ(Json::parse(get("/api/status")->body)["window"], false);
    Json edited = original;
    edited["end_beat"] = 150.0;
    EXPECT_EQ(putProject(edited, version())->status, 200);
    EXPECT_EQ(Json::parse(diskDocument()), edited);
    EXPECT_EQ(get("/api/analysis")->status, 200);
    EXPECT_EQ(Json::parse(frame->body)["kind"], "no_display");
}

// The beat the editor's window shows, read from one of its pixels; none while it shows black.
std::optional<double> beatOnScreen(const std::string& window) {
    // ImageMagick's import grabs the one pixel at (4,4) of the window as text; the line after the
    // header holds "(r,g,b".
    const std::string text = test::outputOf({"import", "-window", window, "-crop", "1x1+4+4", "txt:-"});
    unsigned r = 0, g = 0, b = 0;
    const size_t at = text.find("(", text.find('\n'));
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "(%u,%u,%u", &r, &g, &b) != 3) return {};
    if (r > 255 || g > 255) { // sixteen bits per channel when ImageMagick reads at its Q16 depth
        // Dividing by 257 maps 0..65535 exactly onto 0..255, since 65535 / 257 = 255.
        r /= 257;
        g /= 257;
    }
    // Black, as the window shows outside every event, reads as no beat.
    if (r == 0 && g == 0) return {};
    return beatOfPixel(r, g);
}

TEST_F(EditorRun, TheWindowFollowsTheTransportAndShowsEdits) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    // xdotool waits (--sync), within a 60 s limit, for a window titled "beatline edit"; the first
    // line of its output is the window's id.
    const std::string found =
        test::outputOf({"timeout", "60", "xdotool", "search", "--sync", "--name", "beatline edit"});
    const std::string window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty()) << test::readText(dir / "edit.txt");
    EXPECT_EQ(Json::parse(get("/api/transport")->body)["window"], true);

    for (const double beat : {100.0, 42.25}) {
        // A paused transport at each beat: the answer echoes the beat and the window must show it.
        const auto answer =
            put("/api/transport", Json{{"playing", false}, {"beat", beat}, {"loop", nullptr}}.dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(Json::parse(answer->body)["beat"], beat);
        EXPECT_TRUE(test::waitUntil([&] { return beatOnScreen(window) == beat; }, 30s))
            << "shows " << beatOnScreen(window).value_or(-1);
    }
    // Playing moves the clock on, inside the loop.
    ASSERT_EQ(put("/api/transport", R"({"playing": true, "beat": 10, "loop": [10, 12]})")->status, 200);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const Json transport = Json::parse(get("/api/transport")->body);
            return transport["beat"].get<double>() > 10.5 && transport["beat"].get<double>() < 12.0;
        },
        30s));
    // Paused at beat 50 with no loop, the window must show 50.
    ASSERT_EQ(put("/api/transport", R"({"playing": false, "beat": 50})")->status, 200);
    EXPECT_TRUE(test::waitUntil([&] { return beatOnScreen(window) == 50.0; }, 30s));

    // An edit that moves the only event away from the beat leaves the window black.
    Json edited = original;
    // The only event now starts at beat 60, so beat 50 falls outside it and the window shows
    // black.
    edited["events"][0]["start_beat"] = 60.0;
    ASSERT_EQ(putProject(edited, version())->status, 200);
    EXPECT_TRUE(test::waitUntil([&] { return !beatOnScreen(window).has_value(); }, 30s));

    // Closed by its user (Escape in it), the window opens again when the page asks.
    test::outputOf({"timeout", "20", "xdotool", "windowfocus", window, "sleep", "0.3", "key", "Escape"});
    ASSERT_TRUE(
        test::waitUntil([&] { return !Json::parse(get("/api/status")->body)["window"].get<bool>(); }, 30s));
    // POST /api/window opens the window again: transport reports it and xdotool finds it.
    const auto reopened = client().Post("/api/window", auth(), "", "application/json");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->status, 200) << reopened->body;
    EXPECT_EQ(Json::parse(get("/api/transport")->body)["window"], true);
    const std::string again =
        test::outputOf({"timeout", "60", "xdotool", "search", "--sync", "--name", "beatline edit"});
    EXPECT_FALSE(again.empty());
}

} // namespace
