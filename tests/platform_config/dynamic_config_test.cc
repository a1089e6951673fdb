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

// Full updates against one store: plain documents, overrides (also of another
// override's name and of the login namespaces), bracketed strings, members
// without keys and members that are not structures, and a store that lacks
// the login namespaces.
TEST_F(PlatformConfigDynamicConfigTest, FullUpdatesReplaceTheStoreAndKeepTheLoginNamespaces) {
  const std::string before =
      R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":{"s":true},"LoginDataPacket":{"p":7}})";
  const std::string kept = R"("ClientSystemStates":{"s":true},"LoginDataPacket":{"p":7})";
  const std::string deleteB[] = {"Delete " + kNs + "/B/z", "Delete " + kNs + "/B"};
  const std::string deletedB = "0:2:Namespace deleted: " + kNs + "/B";
  auto Created = [](const std::string& ns) { return "0:2:Namespace created: " + kNs + "/" + ns; };
  auto Updated = [](const std::string& ns) { return "0:2:Namespace updated: " + kNs + "/" + ns; };
  auto NotAStructure = [](const std::string& name) {
    return "2:1:Namespace element \"" + name + "\" of dynamic client config data was not a structure.";
  };
  struct FullCase {
    const char* name;
    std::string before;  // store content before (JSON)
    std::string document;
    std::string after;  // store content after (JSON)
    Strings events;
    Strings log;  // without the verbose dump
  };
  const FullCase cases[] = {
      {"the same namespaces again", before, R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"}})", before, {}, {kNothing}},
      {"namespaces changed, dropped and added", before, R"({"A":{"x":2},"C":{"n":{"deep":[true,null]}}})",
       R"({"A":{"x":2},"C":{"n":{"deep":[true,null]}},)" + kept + "}",
       {"Update " + kNs + "/A/x 2", "Delete " + kNs + "/A/y", "Update " + kNs + R"(/A {"x":2})", deleteB[0],
        deleteB[1], "Create " + kNs + R"(/C/n {"deep":[true,null]})",
        "Create " + kNs + R"(/C {"n":{"deep":[true,null]}})",
        "Update " + kNs + R"( {"A":{"x":2},"C":{"n":{"deep":[true,null]}},)" + kept + "}"},
       {Updated("A"), deletedB, Created("C"), kUpdated}},
      {"overrides win whichever is visited first", before,
       R"({"A":{"x":1,"y":2},"UlmOverrideA":{"y":3},"Z":{"x":1,"y":2},"UlmOverrideZ":{"y":"[4]"}})",
       R"({"A":{"x":1,"y":3},)" + kept + R"(,"Z":{"x":1,"y":[4]}})",
       {"Update " + kNs + "/A/y 3", "Update " + kNs + R"(/A {"x":1,"y":3})", deleteB[0], deleteB[1],
        "Create " + kNs + "/Z/x 1", "Create " + kNs + "/Z/y [4]", "Create " + kNs + R"(/Z {"x":1,"y":[4]})",
        "Update " + kNs + R"( {"A":{"x":1,"y":3},)" + kept + R"(,"Z":{"x":1,"y":[4]}})"},
       {Updated("A"), deletedB, Created("Z"), kUpdated}},
      {"an override alone creates its target; bracketed strings", before,
       R"({"UlmOverrideB":{"k":"v"},"A":{"w":"[3,4]","v":"[oops]","u":"[]","t":"[1"}})",
       R"({"A":{"t":"[1","u":[],"v":"[oops]","w":[3,4]},"B":{"k":"v"},)" + kept + "}",
       {"Create " + kNs + R"(/A/t "[1")", "Create " + kNs + "/A/u []", "Create " + kNs + R"(/A/v "[oops]")",
        "Create " + kNs + "/A/w [3,4]", "Delete " + kNs + "/A/x", "Delete " + kNs + "/A/y",
        "Update " + kNs + R"(/A {"t":"[1","u":[],"v":"[oops]","w":[3,4]})", "Create " + kNs + R"(/B/k "v")",
        "Delete " + kNs + "/B/z", "Update " + kNs + R"(/B {"k":"v"})",
        "Update " + kNs + R"( {"A":{"t":"[1","u":[],"v":"[oops]","w":[3,4]},"B":{"k":"v"},)" + kept + "}"},
       {Updated("A"), Updated("B"), kUpdated}},
      {"the bare prefix targets the empty name", before, R"({"":{"k":1},"UlmOverride":{"k":2,"j":"[null]"}})",
       R"({"":{"j":[null],"k":2},)" + kept + "}",
       {"Create " + kNs + "//j [null]", "Create " + kNs + "//k 2", "Create " + kNs + R"(/ {"j":[null],"k":2})",
        "Delete " + kNs + "/A/x", "Delete " + kNs + "/A/y", "Delete " + kNs + "/A", deleteB[0], deleteB[1],
        "Update " + kNs + R"( {"":{"j":[null],"k":2},)" + kept + "}"},
       {Created(""), "0:2:Namespace deleted: " + kNs + "/A", deletedB, kUpdated}},
      {"the prefix is case-sensitive", before, R"({"ulmOverrideA":{"y":3},"A":{"y":2}})",
       R"({"A":{"y":2},)" + kept + R"(,"ulmOverrideA":{"y":3}})",
       {"Delete " + kNs + "/A/x", "Update " + kNs + "/A/y 2", "Update " + kNs + R"(/A {"y":2})", deleteB[0],
        deleteB[1], "Create " + kNs + "/ulmOverrideA/y 3", "Create " + kNs + R"(/ulmOverrideA {"y":3})",
        "Update " + kNs + R"( {"A":{"y":2},)" + kept + R"(,"ulmOverrideA":{"y":3}})"},
       {Updated("A"), deletedB, Created("ulmOverrideA"), kUpdated}},
      {"members that are not structures are logged and skipped", before,
       R"({"A":{"x":1,"y":[1,2]},"B":[1],"~skipped":0})", R"({"A":{"x":1,"y":[1,2]},)" + kept + "}",
       {deleteB[0], deleteB[1], R"(Update )" + kNs + R"( {"A":{"x":1,"y":[1,2]},)" + kept + "}"},
       {NotAStructure("B"), NotAStructure("~skipped"), deletedB, kUpdated}},
      {"members without keys make empty namespaces", before,
       R"({"A":{},"B":{"z":"old"},"UlmOverrideE":{},"F":{},"UlmOverrideF":{"k":1}})",
       R"({"A":null,"B":{"z":"old"},)" + kept + R"(,"E":null,"F":{"k":1}})",
       {"Delete " + kNs + "/A/x", "Delete " + kNs + "/A/y", "Update " + kNs + "/A null", "Create " + kNs + "/E null",
        "Create " + kNs + "/F/k 1", "Create " + kNs + R"(/F {"k":1})",
        "Update " + kNs + R"( {"A":null,"B":{"z":"old"},"ClientSystemStates":{"s":true},"E":null,"F":{"k":1},)"
                          R"("LoginDataPacket":{"p":7}})"},
       {Updated("A"), Created("E"), Created("F"), kUpdated}},
      {"an override may target another override's name", before,
       R"({"A":{"x":1},"UlmOverrideA":{"y":[1,2]},"UlmOverrideUlmOverrideA":{"q":1}})",
       R"({"A":{"x":1,"y":[1,2]},)" + kept + R"(,"UlmOverrideA":{"q":1}})",
       {deleteB[0], deleteB[1], "Create " + kNs + "/UlmOverrideA/q 1", "Create " + kNs + R"(/UlmOverrideA {"q":1})",
        "Update " + kNs + R"( {"A":{"x":1,"y":[1,2]},)" + kept + R"(,"UlmOverrideA":{"q":1}})"},
       {deletedB, Created("UlmOverrideA"), kUpdated}},
      {"keys the document gives the login namespaces are written over them", before,
       R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":{"t":1,"s":false},)"
       R"("LoginDataPacket":{},"UlmOverrideLoginDataPacket":{"p":"[8]"}})",
       R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":{"s":false,"t":1},)"
       R"("LoginDataPacket":{"p":[8]}})",
       {"Update " + kNs + "/ClientSystemStates/s false", "Create " + kNs + "/ClientSystemStates/t 1",
        "Update " + kNs + R"(/ClientSystemStates {"s":false,"t":1})", "Update " + kNs + "/LoginDataPacket/p [8]",
        "Update " + kNs + R"(/LoginDataPacket {"p":[8]})",
        "Update " + kNs + R"( {"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":{"s":false,"t":1},)"
                          R"("LoginDataPacket":{"p":[8]}})"},
       {Updated("ClientSystemStates"), Updated("LoginDataPacket"), kUpdated}},
      {"login namespaces the store lacks appear empty and unannounced", R"({"A":{"x":1}})",
       R"({"A":{"x":1},"ClientSystemStates":{"k":"[1]"}})",
       R"({"A":{"x":1},"ClientSystemStates":{"k":[1]},"LoginDataPacket":null})",
       {"Create " + kNs + "/ClientSystemStates/k [1]", "Update " + kNs + R"(/ClientSystemStates {"k":[1]})",
        "Update " + kNs + R"( {"A":{"x":1},"ClientSystemStates":{"k":[1]},"LoginDataPacket":null})"},
       {Updated("ClientSystemStates"), kUpdated}},
      {"a login namespace that is not a structure gives way to keys", R"({"ClientSystemStates":"down"})",
       R"({"ClientSystemStates":{"k":1}})", R"({"ClientSystemStates":{"k":1},"LoginDataPacket":null})",
       {"Create " + kNs + "/ClientSystemStates/k 1", "Update " + kNs + R"(/ClientSystemStates {"k":1})",
        "Update " + kNs + R"( {"ClientSystemStates":{"k":1},"LoginDataPacket":null})"},
       {Updated("ClientSystemStates"), kUpdated}},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetStore(c.before);
    ClearRecords();
    Apply(Full(c.document));
    EXPECT_EQ(StoreJson(), ToJson(Json(c.after)));
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(WithoutVerbose(LogLines()), c.log);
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
