#include <cstring>

#include <gtest/gtest.h>

#include "host/host_value_bridge.h"
#include "host/value.h"

namespace QorHost {
namespace {

Value SampleTree() {
    Value v = Value::Object();
    v.Set("b", Value::Bool(true));
    v.Set("a", Value::Signed(-5));
    v.Set("big", Value::Unsigned(18446744073709551615ull));
    v.Set("pi", Value::Float(3.25));
    v.Set("text", Value::String("h\xc3\xa9llo"));
    v.Set("bytes", Value::Blob({0, 1, 255}));
    v.Set("none", Value());
    Value list = Value::Array();
    list.Push(Value::Signed(1));
    list.Push(Value::Array({Value::String("x")}));
    list.Push(Value::Object());
    v.Set("list", list);
    return v;
}

TEST(HostValueBridge, RoundTripKeepsEveryKindAndOrder) {
    const Value cases[] = {Value(),           Value::Bool(false),      Value::Signed(INT64_MIN),
                           Value::Unsigned(7), Value::Float(-0.5),     Value::String(""),
                           Value::Blob({}),   Value::Array(),          Value::Object(),
                           SampleTree()};
    for (const Value &in : cases) {
        QorHostValue host = ToHostValue(in);
        Value out;
        ASSERT_TRUE(FromHostValue(host, &out).ok());
        EXPECT_EQ(out, in);
        EXPECT_EQ(out.kind(), in.kind());
        if (in.kind() == Value::Kind::kObject) {
            ASSERT_EQ(out.members().size(), in.members().size());
            for (size_t i = 0; i < in.members().size(); ++i) EXPECT_EQ(out.members()[i].name, in.members()[i].name);
        }
        FreeHostValue(&host);
        uint32_t type = host.type;
        EXPECT_EQ(type, static_cast<uint32_t>(QOR_HOST_VALUE_NONE));
    }
}

TEST(HostValueBridge, BuildsOwnedRecordsWithTheBoundaryTypeCodes) {
    struct Case {
        Value value;
        uint32_t type;
    } cases[] = {
        {Value(), QOR_HOST_VALUE_NONE},
        {Value::Bool(true), QOR_HOST_VALUE_BOOL},
        {Value::Signed(-1), QOR_HOST_VALUE_SIGNED},
        {Value::Unsigned(1), QOR_HOST_VALUE_UNSIGNED},
        {Value::Float(1.5), QOR_HOST_VALUE_FLOAT},
        {Value::String("abc"), QOR_HOST_VALUE_OWNED_STRING},
        {Value::Blob({1, 2}), QOR_HOST_VALUE_OWNED_BLOB},
        {Value::Array({Value::Signed(1)}), QOR_HOST_VALUE_COLLECTION},
        {SampleTree(), QOR_HOST_VALUE_STRUCTURE},
    };
    for (const Case &c : cases) {
        QorHostValue host = ToHostValue(c.value);
        uint32_t type = host.type;
        EXPECT_EQ(type, c.type) << Value::KindName(c.value.kind());
        // The record is packed: read its fields into aligned copies.
        if (host.type == QOR_HOST_VALUE_OWNED_STRING) {
            uint32_t length = host.payload.string.length;
            const char *text = host.payload.string.text;
            EXPECT_EQ(length, 3u);
            EXPECT_STREQ(text, "abc");
        }
        if (host.type == QOR_HOST_VALUE_STRUCTURE) {
            uint32_t count = host.payload.structure.count;
            ASSERT_EQ(count, c.value.members().size());
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t ownsName = host.payload.structure.entries[i].ownsName;
                const char *name = host.payload.structure.entries[i].name;
                EXPECT_EQ(ownsName, 1);
                EXPECT_STREQ(name, c.value.members()[i].name.c_str());
            }
        }
        FreeHostValue(&host);
    }
}

TEST(HostValueBridge, ReadsRecordsItDoesNotOwn) {
    // A tree as a plug-in would build it: borrowed strings and blobs, and a
    // later entry with the same name replacing an earlier one.
    static const uint8_t bytes[] = {9, 8};
    QorHostValue items[2];
    std::memset(items, 0, sizeof(items));
    items[0].type = QOR_HOST_VALUE_STRING;
    items[0].payload.string.text = "borrowed";
    items[1].type = QOR_HOST_VALUE_BLOB;
    items[1].payload.blob.data = bytes;
    items[1].payload.blob.size = 2;
    QorHostStructureEntry entries[3];
    std::memset(entries, 0, sizeof(entries));
    QorHostValue list;
    std::memset(&list, 0, sizeof(list));
    list.type = QOR_HOST_VALUE_COLLECTION;
    list.payload.collection.items = items;
    list.payload.collection.count = 2;
    entries[0].name = "list";
    std::memcpy(&entries[0].value, &list, sizeof(list));
    QorHostValue one;
    std::memset(&one, 0, sizeof(one));
    one.type = QOR_HOST_VALUE_SIGNED;
    one.payload.i64 = 1;
    entries[1].name = "n";
    std::memcpy(&entries[1].value, &one, sizeof(one));
    one.payload.i64 = 2;
    entries[2].name = "n";
    std::memcpy(&entries[2].value, &one, sizeof(one));
    QorHostValue root;
    std::memset(&root, 0, sizeof(root));
    root.type = QOR_HOST_VALUE_STRUCTURE;
    root.payload.structure.entries = entries;
    root.payload.structure.count = 3;

    Value out;
    ASSERT_TRUE(FromHostValue(root, &out).ok());
    Value expected = Value::Object();
    expected.Set("list", Value::Array({Value::String("borrowed"), Value::Blob({9, 8})}));
    expected.Set("n", Value::Signed(2));
    EXPECT_EQ(out, expected);
}

TEST(HostValueBridge, RejectsUnknownTypeCodesAnywhereInTheTree) {
    QorHostValue bad;
    std::memset(&bad, 0, sizeof(bad));
    bad.type = 12;
    QorHostValue list;
    std::memset(&list, 0, sizeof(list));
    list.type = QOR_HOST_VALUE_COLLECTION;
    list.payload.collection.items = &bad;
    list.payload.collection.count = 1;
    for (const QorHostValue *v : {&bad, &list}) {
        Value out = Value::String("stale");
        Status s = FromHostValue(*v, &out);
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.message().find("12"), std::string::npos) << s.message();
        EXPECT_TRUE(out.is_null());
    }
}

TEST(HostValue, EqualityIsJsonLike) {
    struct Case {
        Value a, b;
        bool equal;
    } cases[] = {
        {Value::Signed(5), Value::Unsigned(5), true},
        {Value::Signed(5), Value::Float(5.0), true},
        {Value::Signed(-1), Value::Unsigned(18446744073709551615ull), false},
        {Value::String("1"), Value::Signed(1), false},
        {Value::String("ab"), Value::Blob({'a', 'b'}), false},
        {Value::Array({Value::Signed(1), Value::Signed(2)}), Value::Array({Value::Signed(2), Value::Signed(1)}), false},
        {Value(), Value::Object(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << Value::KindName(c.a.kind()) << " vs " << Value::KindName(c.b.kind());
    }
    Value x = Value::Object();
    x.Set("a", Value::Signed(1));
    x.Set("b", Value::Signed(2));
    Value y = Value::Object();
    y.Set("b", Value::Signed(2));
    y.Set("a", Value::Signed(1));
    EXPECT_EQ(x, y);
    y.Set("a", Value::Signed(3));
    EXPECT_NE(x, y);
}

} // namespace
} // namespace QorHost
