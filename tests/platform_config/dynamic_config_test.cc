#include "platform_config/dynamic_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/base64.h"
#include "config_fixture.h"
#include "gzip_fixture.h"
#include "serialization/json.h"

namespace Kest {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kFlagsFull = "0:2:Verbose Dynamic Config: delta = false, compressed = false";
const std::string kUpdated = "3:1:Namespaces updated";
const std::string kNothing = "3:1:Received update, but no keys were updated";
const std::string kTopLevel = "2:1:Top level element of dynamic client config data was not a structure.";

std::string Piece(const std::string& text) { return "0:2:Verbose Dynamic Config (base64): " + Base64Encode(text); }

std::string ParseError(const std::string& text) {
  return "2:1:Failed to deserialize dynamic client config: " + std::string(ReadJson(text).ErrorText());
}

ClientDynamicConfig Full(const std::string& json) { return ClientDynamicConfig{json, false, false}; }
ClientDynamicConfig Delta(const std::string& json) { return ClientDynamicConfig{json, true, false}; }
ClientDynamicConfig Gzipped(const std::string& json, bool delta = false) {
  return ClientDynamicConfig{Base64Encode(Compress(json)), delta, true};
}

// Lines without the verbose dump.
Strings WithoutVerbose(const Strings& lines) {
  Strings out;
  for (const std::string& line : lines) {
    if (line.rfind("0:2:Verbose Dynamic Config", 0) != 0) out.push_back(line);
  }
  return out;
}

class PlatformConfigDynamicConfigTest : public ConfigFixture {
 protected:
  void Apply(ClientDynamicConfig config, size_t limit = kDefaultInflateLimit) {
    ApplyDynamicConfig(store_, std::move(config), limit);
  }
};

TEST_F(PlatformConfigDynamicConfigTest, FirstFullUpdateAnnouncesEverythingInOrder) {
  const std::string doc = R"({"B":{"y":"two"},"A":{"x":1}})";
  Apply(Full(doc));
  EXPECT_EQ(StoreJson(), R"({"A":{"x":1},"B":{"y":"two"},"ClientSystemStates":null,"LoginDataPacket":null})");
  EXPECT_EQ(Events(), (Strings{"Create " + kNs + "/A/x 1", "Create " + kNs + R"(/A {"x":1})",
                               "Create " + kNs + R"(/B/y "two")", "Create " + kNs + R"(/B {"y":"two"})",
                               "Update " + kNs + R"( {"A":{"x":1},"B":{"y":"two"},"ClientSystemStates":null,)"
                                                 R"("LoginDataPacket":null})"}));
  EXPECT_EQ(LogLines(), (Strings{kFlagsFull, Piece(doc), "0:2:Namespace created: " + kNs + "/A",
                                 "0:2:Namespace created: " + kNs + "/B", kUpdated}));
  EXPECT_FALSE(store_.InitialConfigurationComplete());

  ClearRecords();
  Apply(Full(doc));
  EXPECT_EQ(Events(), Strings{});
  EXPECT_EQ(WithoutVerbose(LogLines()), Strings{kNothing});
}

struct UpdateCase {
  const char* name;
  std::string before;  // store content before (JSON)
  ClientDynamicConfig config;
  std::string after;  // store content after (JSON)
  Strings events;
  Strings log;  // without the verbose dump
};

TEST_F(PlatformConfigDynamicConfigTest, DocumentsChangeTheStoreAsDescribed) {
  const std::string keep = R"("ClientSystemStates":null,"LoginDataPacket":null)";
  const UpdateCase cases[] = {
      {"full update drops unnamed namespaces but keeps login data",
       R"({"A":{"x":1},"B":{"y":2},"ClientSystemStates":{"s":1},"LoginDataPacket":{"p":2}})",
       Full(R"({"A":{"x":1}})"),
       R"({"A":{"x":1},"ClientSystemStates":{"s":1},"LoginDataPacket":{"p":2}})",
       {"Delete " + kNs + "/B/y", "Delete " + kNs + "/B",
        "Update " + kNs + R"( {"A":{"x":1},"ClientSystemStates":{"s":1},"LoginDataPacket":{"p":2}})"},
       {"0:2:Namespace deleted: " + kNs + "/B", kUpdated}},
      {"delta changes one key",
       R"({"A":{"x":1,"y":5},"B":{"z":3}})",
       Delta(R"({"A":{"x":2}})"),
       R"({"A":{"x":2,"y":5},"B":{"z":3}})",
       {"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2,"y":5})",
        "Update " + kNs + R"( {"A":{"x":2,"y":5},"B":{"z":3}})"},
       {"0:2:Namespace updated: " + kNs + "/A", kUpdated}},
      {"delta with a deeply equal value", R"({"A":{"x":{"n":[1,2]}}})", Delta(R"({"A":{"x":{"n":[1,2]}}})"),
       R"({"A":{"x":{"n":[1,2]}}})", {}, {kNothing}},
      {"delta replaces a key whole and creates a namespace",
       R"({"A":{"x":{"a":1,"b":2}}})",
       Delta(R"({"A":{"x":{"c":3}},"C":{"k":null}})"),
       R"({"A":{"x":{"c":3}},"C":{"k":null}})",
       {"Update " + kNs + R"(/A/x {"c":3})", "Update " + kNs + R"(/A {"x":{"c":3}})", "Create " + kNs + "/C/k null",
        "Create " + kNs + R"(/C {"k":null})", "Update " + kNs + R"( {"A":{"x":{"c":3}},"C":{"k":null}})"},
       {"0:2:Namespace updated: " + kNs + "/A", "0:2:Namespace created: " + kNs + "/C", kUpdated}},
      {"empty object makes an empty namespace", "{}", Full(R"({"E":{}})"),
       R"({"ClientSystemStates":null,"E":null,"LoginDataPacket":null})",
       {"Create " + kNs + "/E null", "Update " + kNs + R"( {"ClientSystemStates":null,"E":null,"LoginDataPacket":null})"},
       {"0:2:Namespace created: " + kNs + "/E", kUpdated}},
      {"members that are not structures are skipped",
       "{}",
       Delta(R"({"A":5,"B":{"y":1},"C":[1]})"),
       R"({"B":{"y":1}})",
       {"Create " + kNs + "/B/y 1", "Create " + kNs + R"(/B {"y":1})", "Update " + kNs + R"( {"B":{"y":1}})"},
       {"2:1:Namespace element \"A\" of dynamic client config data was not a structure.",
        "2:1:Namespace element \"C\" of dynamic client config data was not a structure.",
        "0:2:Namespace created: " + kNs + "/B", kUpdated}},
      {"setting a key turns a scalar namespace into a structure", R"({"S":"text"})", Delta(R"({"S":{"k":1}})"),
       R"({"S":{"k":1}})",
       {"Create " + kNs + "/S/k 1", "Update " + kNs + R"(/S {"k":1})", "Update " + kNs + R"( {"S":{"k":1}})"},
       {"0:2:Namespace updated: " + kNs + "/S", kUpdated}},
      {"empty full update", R"({"A":{"x":1}})", Full(""), "{" + keep + "}", {}, {kTopLevel}},
      {"record without fields", R"({"A":{"x":1}})", ClientDynamicConfig{}, "{" + keep + "}", {}, {kTopLevel}},
      {"array at the top of a full update", R"({"A":{"x":1},"LoginDataPacket":{"p":1}})", Full("[1]"),
       R"({"ClientSystemStates":null,"LoginDataPacket":{"p":1}})", {}, {kTopLevel}},
      {"array at the top of a delta", R"({"A":{"x":1}})", Delta("[1]"), R"({"A":{"x":1}})", {}, {kTopLevel}},
      {"malformed JSON", R"({"A":{"x":1}})", Full(R"({"A":{"x":)"), R"({"A":{"x":1}})", {},
       {ParseError(R"({"A":{"x":)")}},
      {"text ends at the first NUL", "{}", Delta(std::string(R"({"A":{"x":1}})") + '\0' + "garbage"),
       R"({"A":{"x":1}})",
       {"Create " + kNs + "/A/x 1", "Create " + kNs + R"(/A {"x":1})", "Update " + kNs + R"( {"A":{"x":1}})"},
       {"0:2:Namespace created: " + kNs + "/A", kUpdated}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetStore(c.before);
    ClearRecords();
    Apply(c.config);
    EXPECT_EQ(StoreJson(), ToJson(Json(c.after)));
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(WithoutVerbose(LogLines()), c.log);
    EXPECT_FALSE(store_.InitialConfigurationComplete());
  }
}

TEST_F(PlatformConfigDynamicConfigTest, OverrideNamespacesWinWhicheverIsVisitedFirst) {
  struct Case {
    const char* name;
    std::string before;
    ClientDynamicConfig config;
    std::string after;
  };
  const Case cases[] = {
      // "A" sorts before "UlmOverrideA", "Z" after "UlmOverrideZ".
      {"target first", "{}", Delta(R"({"A":{"x":1,"y":2},"UlmOverrideA":{"y":3}})"), R"({"A":{"x":1,"y":3}})"},
      {"override first", "{}", Delta(R"({"Z":{"x":1,"y":2},"UlmOverrideZ":{"y":3}})"), R"({"Z":{"x":1,"y":3}})"},
      {"override alone creates its target", R"({"A":{"a":1}})", Delta(R"({"UlmOverrideB":{"k":"v"}})"),
       R"({"A":{"a":1},"B":{"k":"v"}})"},
      {"override of a kept key in a delta", R"({"A":{"y":0,"w":9}})",
       Delta(R"({"A":{"y":2,"x":1},"UlmOverrideA":{"y":3}})"), R"({"A":{"w":9,"x":1,"y":3}})"},
      {"prefix is case-sensitive", "{}", Delta(R"({"A":{"y":2},"ulmOverrideA":{"y":3}})"),
       R"({"A":{"y":2},"ulmOverrideA":{"y":3}})"},
      {"override that is not a structure overrides nothing", "{}", Delta(R"({"A":{"y":2},"UlmOverrideA":7})"),
       R"({"A":{"y":2}})"},
      {"bare prefix targets the empty name", "{}", Delta(R"({"":{"k":1},"UlmOverride":{"k":2}})"),
       R"({"":{"k":2}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStore(c.before);
    Apply(c.config);
    EXPECT_EQ(StoreJson(), ToJson(Json(c.after)));
  }
}

// A full update whose document is all well-formed namespaces takes the parsed
// document itself as the new store; any other goes key by key. Each document
// here is applied both ways (a member that is not a structure sends the twin
// the general way, at the price of one ERROR line): same store, same events,
// same log lines otherwise.
TEST_F(PlatformConfigDynamicConfigTest, FullUpdatesGiveTheSameResultWhicheverWayTheStoreIsBuilt) {
  const std::string before =
      R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":{"s":true},"LoginDataPacket":{"p":7}})";
  const char* documents[] = {
      R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"}})",
      R"({"A":{"x":2},"C":{"n":{"deep":[true,null]}}})",
      R"({"A":{"x":1,"y":2},"UlmOverrideA":{"y":3},"Z":{"x":1,"y":2},"UlmOverrideZ":{"y":"[4]"}})",
      R"({"UlmOverrideB":{"k":"v"},"A":{"w":"[3,4]","v":"[oops]","u":"[]","t":"[1"}})",
      R"({"":{"k":1},"UlmOverride":{"k":2,"j":"[null]"}})",
      R"({"ulmOverrideA":{"y":3},"A":{"y":2}})",
  };
  const std::string skipped = R"("~skipped":0)";
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    SetStore(before);
    ClearRecords();
    Apply(Full(document));
    const std::string taken = StoreJson();
    const Strings takenEvents = Events();
    const Strings takenLog = WithoutVerbose(LogLines());

    std::string twin(document);
    twin.insert(twin.size() - 1, std::string(twin.size() > 2 ? "," : "") + skipped);
    SetStore(before);
    ClearRecords();
    Apply(Full(twin));
    EXPECT_EQ(StoreJson(), taken);
    EXPECT_EQ(Events(), takenEvents);
    Strings copiedLog;
    for (const std::string& line : WithoutVerbose(LogLines())) {
      if (line.find("\"~skipped\"") == std::string::npos) copiedLog.push_back(line);
    }
    EXPECT_EQ(copiedLog, takenLog);
  }
}

TEST_F(PlatformConfigDynamicConfigTest, BracketedStringsAreStoredParsedWhenTheyParse) {
  struct Case {
    std::string value;   // the key's JSON value in the payload
    std::string stored;  // the stored value as JSON
  };
  const Case cases[] = {
      {R"("[1,2]")", "[1,2]"},
      {R"("[\"a\", {\"b\": null}]")", R"(["a",{"b":null}])"},
      {R"("[null]")", "[null]"},
      {R"("[]")", "[]"},
      {R"("[not json]")", R"("[not json]")"},
      {R"("[")", R"("[")"},
      {R"("]")", R"("]")"},
      {R"("[1] ")", R"("[1] ")"},
      {R"(" [1]")", R"(" [1]")"},
      {R"("[1]]")", R"("[1]]")"},
      {R"("{\"a\":1}")", R"("{\"a\":1}")"},
      {R"("plain")", R"("plain")"},
      {"[3]", "[3]"},
      {"42", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetStore("{}");
    Apply(Delta(R"({"A":{"k":)" + c.value + "}}"));
    ASSERT_TRUE(store_.GetNamespaceKey("A", "k").ok());
    EXPECT_EQ(ToJson(store_.GetNamespaceKey("A", "k").value()), c.stored);
  }
}

TEST_F(PlatformConfigDynamicConfigTest, CompressedPayloadsAreDecodedOrReportedWithTheirZlibStatus) {
  const std::string doc = R"({"A":{"x":1}})";
  const std::string applied = R"({"A":{"x":1},"ClientSystemStates":null,"LoginDataPacket":null})";
  const std::string gz64 = Base64Encode(Compress(doc));
  const std::string zlib64 = Base64Encode(Compress(doc, Wrapper::kZlib));
  const std::string cut64 = Base64Encode(Compress(doc).substr(0, 12));
  const std::string broken = gz64.substr(0, 8) + "\n" + gz64.substr(8);
  const std::string padded = gz64 + "\r\n=garbage";
  const std::string huge = "{" + std::string(4 * 1024 * 1024, ' ') + R"("A":{"x":1}})";
  const std::string huge64 = Base64Encode(Compress(huge));
  // 20 MiB of spaces: about 20 KB of gzip, beyond the default limit.
  const std::string bomb64 = Base64Encode(Compress(std::string(20 * 1024 * 1024, ' ')));
  struct Case {
    const char* name;
    std::string configs;
    size_t limit;
    int status;  // 0: applied
  };
  const Case cases[] = {
      {"gzip", gz64, kDefaultInflateLimit, 0},
      {"line break after the text", padded, kDefaultInflateLimit, 0},
      {"zlib wrapper", zlib64, kDefaultInflateLimit, -3},
      {"truncated gzip", cut64, kDefaultInflateLimit, -3},
      {"line break inside the text", broken, kDefaultInflateLimit, -3},
      {"not base64 at all", "{not base64}", kDefaultInflateLimit, -3},
      {"huge ratio within the limit", huge64, kDefaultInflateLimit, 0},
      {"huge ratio beyond the limit", huge64, 1024 * 1024, -4},
      {"gzip bomb beyond the default limit", bomb64, kDefaultInflateLimit, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStore("{}");
    ClearRecords();
    Apply(ClientDynamicConfig{c.configs, false, true}, c.limit);
    Strings log = LogLines();
    ASSERT_FALSE(log.empty());
    if (c.status == 0) {
      EXPECT_EQ(StoreJson(), applied);
      EXPECT_EQ(log[0], "0:2:Verbose Dynamic Config: delta = false, compressed = true");
      EXPECT_EQ(log.back(), kUpdated);
    } else {
      EXPECT_EQ(StoreJson(), "{}");
      EXPECT_EQ(Events(), Strings{});
      EXPECT_EQ(WithoutVerbose(log),
                (Strings{"2:1:Failed to decompress ClientDynamicConfig payload, zlib returned " +
                             std::to_string(c.status),
                         ParseError(c.configs)}));
    }
  }
}

TEST_F(PlatformConfigDynamicConfigTest, VerboseDumpIsTheBase64OfTheTextInPiecesOf2048) {
  // 3 * 2048 base64 characters encode 4608 bytes; one byte more spills into a
  // fourth piece.
  const std::string doc = R"({"A":{"k":")" + std::string(4608 + 1 - 14, 'v') + R"("}})";
  ASSERT_EQ(doc.size(), 4608u + 1);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    ClearRecords();
    Apply(compressed ? Gzipped(doc, true) : Delta(doc));
    Strings pieces;
    const std::string prefix = "0:2:Verbose Dynamic Config (base64): ";
    for (const std::string& line : LogLines()) {
      if (line.rfind(prefix, 0) == 0) pieces.push_back(line.substr(prefix.size()));
    }
    ASSERT_EQ(pieces.size(), 4u);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].size(), i + 1 < pieces.size() ? 2048u : Base64Encode(doc).size() - 3 * 2048);
      joined += pieces[i];
    }
    EXPECT_EQ(joined, Base64Encode(doc));
    EXPECT_EQ(LogLines()[0],
              std::string("0:2:Verbose Dynamic Config: delta = true, compressed = ") + (compressed ? "true" : "false"));
  }
}

}  // namespace
}  // namespace Testing
}  // namespace Kest
