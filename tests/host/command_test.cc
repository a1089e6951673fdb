#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/text_formats.h"
#include "run_program.h"

namespace QorHost {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;  // stdout and stderr together
    std::string stdoutOnly;
};

// "a b c" -> {"a", "b", "c"}.
std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Runs qor-host with `args`.
Outcome RunHost(const std::vector<std::string> &args) {
    QorTest::ProcessOutcome p = QorTest::RunProgram(QOR_HOST_COMMAND, args, QorTest::ErrorStream::kSeparate);
    Outcome o;
    o.exitCode = p.exitCode;
    o.stdoutOnly = p.output;
    o.out = p.output + p.errors;
    return o;
}

std::string WriteTemp(const std::string &name, const std::string &text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(QorHostCommand, HelpAndUsageErrors) {
    struct Case {
        std::string args;
        int exitCode;
        std::string expected;
    } cases[] = {
        {"--help", 0, "Commands:"},
        {"info --help", 0, "Usage: qor-host info PLUGIN"},
        {"run --help", 0, "Usage: qor-host run PLUGIN SCENARIO"},
        {"", 2, "missing command"},
        {"dance", 2, "unknown command dance"},
        {"info", 2, "info needs exactly one PLUGIN"},
        {"info a b", 2, "info needs exactly one PLUGIN"},
        {"info x --host-version 18.x", 2, "--host-version needs X.Y.Z"},
        {"info x --frobnicate", 2, "unknown option --frobnicate"},
        {"run x", 2, "run needs PLUGIN and SCENARIO"},
    };
    for (const Case &c : cases) {
        Outcome o = RunHost(Words(c.args));
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args << "\n" << o.out;
        EXPECT_NE(o.out.find(c.expected), std::string::npos) << c.args << "\n" << o.out;
    }
}

TEST(QorHostCommand, InfoReportsLoadErrors) {
    struct Case {
        std::string plugin;
        std::string expected;
    } cases[] = {
        {"/nonexistent/plugin.so", "qor-host: Plug-in file not found: /nonexistent/plugin.so"},
        {QOR_HOST_NO_EXPORT_PLUGIN, "does not export load_qor_platform_config"},
        {std::string(QOR_SOURCE_DIR) + "/README.md", "Could not load plug-in"},
    };
    for (const Case &c : cases) {
        Outcome o = RunHost({"info", c.plugin});
        EXPECT_EQ(o.exitCode, 1) << o.out;
        EXPECT_NE(o.out.find(c.expected), std::string::npos) << o.out;
    }
}

TEST(QorHostCommand, InfoPrintsHandshakeApiAndWhatHappened) {
    Outcome o = RunHost({"info", QOR_HOST_FAKE_PLUGIN, "--host-version", "18.1.0"});
    ASSERT_EQ(o.exitCode, 0) << o.out;
    const char *expected[] = {
        "Host plug-in API version: 18.1.0\n",
        "Plug-in version: 18.0.0\n",
        "Short name: fake-plugin\n",
        "Functions (4):\n",
        "  GET /fake/v1/items/{id}  GetFakeV1ItemsById -> object, thread-safe\n",
        "      id: string (path) - Item id\n",
        "      verbose: bool (query, optional)\n",
        "  POST /fake/v1/files/{+path}  PostFakeV1FilesByPath",
        "  struct FakeItem (fake-plugin, 8 bytes): An item\n",
        "      kind: enum FakeKind @4 (optional)\n",
        "  enum FakeKind (fake-plugin, 4 bytes)\n",
        "      Big = 2\n",
        "  OnFakeReady (FakeItem): Fired once\n",
        "Initialise: ok\n",
        "Jobs run: 1\n",
        "  OnFakeReady (word 7): {\"ready\":true,\"name\":\"fake-plugin\"}\n",
        "  OnFakeJobRan (word 0): {\"count\":1}\n",
        "  [OKAY] login data: status 404 type 0 error Not found\n",
        "  [WARN] fake initialised\n",
        "  GET /qor-login/v1/login-data-packet -> 404 Not found\n",
        "Memory: peak 100 bytes live (2 allocations), 300 bytes in 4 allocations, 200 bytes in 2 frees\n",
        "Shutdown: done\n",
    };
    size_t at = 0;
    for (const char *line : expected) {
        size_t found = o.stdoutOnly.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << o.stdoutOnly;
        at = found;
    }
}

std::string Base64Decode(const std::string &text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        size_t index = alphabet.find(c);
        if (index == std::string::npos) break;
        buffer = (buffer << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string Gunzip(const std::string &data) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    inflateInit2(&z, 31);
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

std::vector<Value> Lines(const std::string &text) {
    std::vector<Value> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Value v;
        Status s = ParseJson(text.substr(start, end - start), &v);
        EXPECT_TRUE(s.ok()) << text.substr(start, end - start);
        out.push_back(v);
        start = end + 1;
    }
    return out;
}

std::string Describe(const Value &line) {
    const Value *type = line.Find("type");
    if (type == nullptr) return "?";
    std::string t = type->as_string();
    if (t == "event") return "event " + line.Find("name")->as_string();
    if (t == "log") return "log " + line.Find("message")->as_string();
    if (t == "response") return "response " + ToJson(*line.Find("status"));
    return t;
}

TEST(QorHostCommand, RunPrintsOneJsonObjectPerLineInOrder) {
    WriteTemp("qor_host_doc.json", "{\"ns\": {\"k\": [1, 2]}}");
    std::string scenario = WriteTemp("qor_host_good.yaml",
                                     "steps:\n"
                                     "  - do: set-resource\n"
                                     "    path: /qor-login/v1/login-data-packet\n"
                                     "    value: {user: me}\n"
                                     "  - do: lcds\n"
                                     "    class: com.example.Thing\n"
                                     "    configsFile: qor_host_doc.json\n"
                                     "    compress: true\n"
                                     "  - do: request\n"
                                     "    path: /fake/v1/items/5\n"
                                     "    query: {verbose: 1}\n"
                                     "    headers: {x-test: yes}\n"
                                     "    expect: {status: 200}\n"
                                     "  - do: request\n"
                                     "    path: /fake/v1/fail\n"
                                     "    expect: {status: 418, error: Fake failure}\n"
                                     "  - do: publish\n"
                                     "    name: OnFakeEvent\n"
                                     "    payload: [1]\n"
                                     "  - do: delete-resource\n"
                                     "    path: /qor-login/v1/login-data-packet\n");
    Outcome o = RunHost({"run", QOR_HOST_FAKE_PLUGIN, scenario});
    ASSERT_EQ(o.exitCode, 0) << o.out;
    std::vector<Value> lines = Lines(o.stdoutOnly);
    std::vector<std::string> described;
    for (const Value &l : lines) described.push_back(Describe(l));
    const std::string channel = "OnJsonApiEvent_qor-login_v1_login-data-packet";
    std::vector<std::string> expected = {
        "event OnFakeReady",
        "log login data: status 404 type 0 error Not found",
        "log fake initialised",
        "event OnFakeJobRan",
        "event " + channel,
        "log event " + channel + " type 10 word 0",
        "event OnJsonApiEvent",
        "event OnLcdsEvent_com_example_Thing",
        "log event OnLcdsEvent_com_example_Thing type 10 word 0",
        "response 200",
        "response 418",
        "event OnFakeEvent",
        "log event OnFakeEvent type 9 word 0",
        "event OnFakeEcho",
        "event " + channel,
        "log event " + channel + " type 10 word 0",
        "event OnJsonApiEvent",
    };
    EXPECT_EQ(described, expected) << o.stdoutOnly;
    ASSERT_EQ(lines.size(), expected.size());

    const Value *body = lines[7].Find("payload")->Find("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(*body->Find("compressed"), Value::Bool(true));
    EXPECT_EQ(*body->Find("delta"), Value::Bool(false));
    Value document;
    ASSERT_TRUE(ParseJson(Gunzip(Base64Decode(body->Find("configs")->as_string())), &document).ok());
    Value ns = Value::Object();
    ns.Set("k", Value::Array({Value::Signed(1), Value::Signed(2)}));
    Value expectedDocument = Value::Object();
    expectedDocument.Set("ns", ns);
    EXPECT_EQ(document, expectedDocument);

    const Value *echo = lines[9].Find("value");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(*echo->Find("target"), Value::String("/fake/v1/items/5?verbose=1"));
    EXPECT_EQ(*echo->Find("headers")->Find("x-test"), Value::String("yes"));
    EXPECT_EQ(*lines[10].Find("error"), Value::String("Fake failure"));
    EXPECT_EQ(*lines[16].Find("payload")->Find("eventType"), Value::String("Delete"));
}

TEST(QorHostCommand, RunNamesTheFailingStep) {
    struct Case {
        std::string name, text, expected;
    } cases[] = {
        {"qor_host_expect.json",
         "[{\"do\": \"request\", \"path\": \"/fake/v1/items/1\"},"
         " {\"do\": \"request\", \"path\": \"/fake/v1/fail\", \"expect\": {\"status\": 200}}]",
         "qor_host_expect.json: step 2 (request GET /fake/v1/fail): expected status 200, got 418 (Fake failure)"},
        {"qor_host_value.json",
         "[{\"do\": \"request\", \"method\": \"POST\", \"path\": \"/fake/v1/files/x\", \"expect\": {\"value\": \"/y\"}}]",
         "step 1 (request POST /fake/v1/files/x): expected value \"/y\", got \"/fake/v1/files/x\""},
        {"qor_host_kind.yaml", "- do: dance\n", "qor_host_kind.yaml: step 1 (dance): unknown kind of step \"dance\""},
        {"qor_host_path.yaml", "- do: request\n  method: GET\n", "step 1 (request): missing \"path\""},
        {"qor_host_member.yaml", "- do: run-jobs\n  speed: 3\n", "step 1 (run-jobs): unknown member \"speed\""},
        {"qor_host_file.yaml", "- do: lcds\n  class: a.B\n  bodyFile: no-such-file.json\n",
         "step 1 (lcds): Cannot read file"},
        {"qor_host_syntax.yaml", "steps: [1, 2\n", "qor_host_syntax.yaml: YAML error at line"},
        {"qor_host_syntax.json", "{\"steps\": [}", "qor_host_syntax.json: JSON error at offset"},
        {"qor_host_shape.json", "{\"steps\": 3}", "the steps must be a list"},
        {"qor_host_delete.json", "[{\"do\": \"delete-resource\", \"path\": \"/none\"}]",
         "step 1 (delete-resource): no resource at /none"},
    };
    for (const Case &c : cases) {
        std::string path = WriteTemp(c.name, c.text);
        Outcome o = RunHost({"run", QOR_HOST_FAKE_PLUGIN, path});
        EXPECT_EQ(o.exitCode, 1) << c.name << "\n" << o.out;
        EXPECT_NE(o.out.find(c.expected), std::string::npos) << c.name << "\n" << o.out;
    }
    Outcome missing = RunHost({"run", QOR_HOST_FAKE_PLUGIN, "/nonexistent/scenario.yaml"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("Cannot read file /nonexistent/scenario.yaml"), std::string::npos) << missing.out;
}

} // namespace
} // namespace QorHost
