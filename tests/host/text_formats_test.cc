#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

#include "host/text_formats.h"

namespace QorHost {
namespace {

Value Obj(std::initializer_list<std::pair<const char *, Value>> members) {
    Value v = Value::Object();
    for (const auto &m : members) v.Set(m.first, m.second);
    return v;
}

TEST(HostJson, ParsesDocumentsIntoValues) {
    struct Case {
        const char *text;
        Value expected;
    } cases[] = {
        {"null", Value()},
        {" true ", Value::Bool(true)},
        {"-12", Value::Signed(-12)},
        {"18446744073709551615", Value::Unsigned(18446744073709551615ull)},
        {"2.5e1", Value::Float(25.0)},
        {"\"a\\u00e9\\n\"", Value::String("a\xc3\xa9\n")},
        {"[1,[],{}]", Value::Array({Value::Signed(1), Value::Array(), Value::Object()})},
        {"{\"ns\":{\"k\":[\"x\"]},\"n\":null}",
         Obj({{"ns", Obj({{"k", Value::Array({Value::String("x")})}})}, {"n", Value()}})},
    };
    for (const Case &c : cases) {
        Value out;
        Status s = ParseJson(c.text, &out);
        ASSERT_TRUE(s.ok()) << c.text << ": " << s.message();
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(HostJson, RejectsMalformedTextWithTheReason) {
    struct Case {
        const char *text;
        const char *reason;
    } cases[] = {
        {"", "empty"},
        {"{\"a\":}", "Invalid value"},
        {"[1,2", "Missing a comma or ']'"},
        {"{} {}", "must not be followed"},
        {"{\"a\" 1}", "Missing a colon"},
    };
    for (const Case &c : cases) {
        Value out = Value::String("kept");
        Status s = ParseJson(c.text, &out);
        EXPECT_FALSE(s.ok()) << c.text;
        EXPECT_NE(s.message().find(c.reason), std::string::npos) << c.text << " -> " << s.message();
        EXPECT_EQ(out, Value::String("kept"));
    }
}

TEST(HostJson, WritesCompactAndPrettyTextThatReadsBack) {
    Value v = Obj({{"b", Value::Bool(false)},
                   {"list", Value::Array({Value::Signed(1), Value::Float(0.5), Value::String("q\"")})},
                   {"blob", Value::Blob({'h', 'i'})},
                   {"none", Value()}});
    EXPECT_EQ(ToJson(v), "{\"b\":false,\"list\":[1,0.5,\"q\\\"\"],\"blob\":\"aGk=\",\"none\":null}");
    std::string pretty = ToJson(Value::Array({Value::Signed(1)}), true);
    EXPECT_EQ(pretty, "[\n    1\n]");
    Value back;
    ASSERT_TRUE(ParseJson(ToJson(v, true), &back).ok());
    v.Set("blob", Value::String("aGk="));  // blobs travel as base64 text
    EXPECT_EQ(back, v);
}

TEST(HostYaml, ResolvesScalarsAndNesting) {
    const char *text =
        "steps:\n"
        "  - do: request\n"
        "    path: /a/b\n"
        "    expect: {status: 200, flag: true, ratio: 0.5, none: ~, quoted: \"42\", neg: -3, hex: 0x1F}\n"
        "  - &x [1, two]\n"
        "  - *x\n";
    Value out;
    Status s = ParseYaml(text, &out);
    ASSERT_TRUE(s.ok()) << s.message();
    Value expect = Obj({{"status", Value::Signed(200)},
                        {"flag", Value::Bool(true)},
                        {"ratio", Value::Float(0.5)},
                        {"none", Value()},
                        {"quoted", Value::String("42")},
                        {"neg", Value::Signed(-3)},
                        {"hex", Value::Signed(31)}});
    Value pair = Value::Array({Value::Signed(1), Value::String("two")});
    Value expected = Obj({{"steps", Value::Array({Obj({{"do", Value::String("request")},
                                                       {"path", Value::String("/a/b")},
                                                       {"expect", expect}}),
                                                  pair, pair})}});
    EXPECT_EQ(out, expected) << ToJson(out);
}

TEST(HostYaml, ReportsTheLineOfAnError) {
    Value out;
    Status s = ParseYaml("a: 1\nb: [1, 2\n", &out);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("line"), std::string::npos) << s.message();
}

TEST(HostBase64, EncodesWithPadding) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const Case &c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

std::string Gunzip(const std::string &data) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(HostGzip, ProducesAGzipStreamThatInflatesBack) {
    const std::string docs[] = {"", "{\"ns\":{\"k\":1}}", std::string(5000, 'x') + "end"};
    for (const std::string &doc : docs) {
        std::string gz;
        ASSERT_TRUE(Gzip(doc, &gz).ok());
        ASSERT_GE(gz.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
        EXPECT_EQ(Gunzip(gz), doc);
        std::string b64;
        ASSERT_TRUE(GzipBase64(doc, &b64).ok());
        EXPECT_EQ(b64, Base64Encode(gz));
    }
}

TEST(HostParseDocument, PicksTheFormatFromTheTextOrThePath) {
    struct Case {
        const char *text, *path;
        bool ok;
        Value expected;
    } cases[] = {
        {" {\"a\": 1}", "", true, Obj({{"a", Value::Signed(1)}})},
        {"a: 1", "s.yaml", true, Obj({{"a", Value::Signed(1)}})},
        {"a: 1", "s.json", false, Value()},
        {"[1]", "", true, Value::Array({Value::Signed(1)})},
    };
    for (const Case &c : cases) {
        Value out;
        Status s = ParseDocument(c.text, c.path, &out);
        EXPECT_EQ(s.ok(), c.ok) << c.text << " " << s.message();
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

} // namespace
} // namespace QorHost
