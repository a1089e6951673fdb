#include <gtest/gtest.h>

#include "host/http_method.h"
#include "host/path_template.h"

namespace QorHost {
namespace {

TEST(HostPathTemplate, MatchesPlaceholdersAndLiterals) {
    struct Case {
        const char *pathTemplate, *path;
        bool match;
        Captures captures;
    } cases[] = {
        {"/a/b", "/a/b", true, {}},
        {"/a/b", "/a/b/", false, {}},
        {"/a/b", "/A/B", false, {}},
        {"/ns/{ns}", "/ns/abc", true, {{"ns", "abc"}}},
        {"/ns/{ns}", "/ns/", true, {{"ns", ""}}},
        {"/ns/{ns}", "/ns/a/b", false, {}},
        {"/ns/{ns}/{key}", "/ns/x/y", true, {{"ns", "x"}, {"key", "y"}}},
        {"/files/{+path}", "/files/a/b/c", true, {{"path", "a/b/c"}}},
        {"/x{#frag}", "/x#top", true, {{"frag", "top"}}},
        {"/x{#frag}", "/xtop", false, {}},
        {"/v1.0/{id}", "/v1x0/5", false, {}},
        {"/v1.0/{id}.json", "/v1.0/5.json", true, {{"id", "5"}}},
        {"/{a}-{b}", "/x-y-z", true, {{"a", "x-y"}, {"b", "z"}}},
        {"/{+all}", "/a/b", true, {{"all", "a/b"}}},
    };
    for (const Case &c : cases) {
        Captures captures;
        EXPECT_EQ(MatchPathTemplate(c.pathTemplate, c.path, &captures), c.match) << c.pathTemplate << " " << c.path;
        if (c.match) {
            EXPECT_EQ(captures, c.captures) << c.pathTemplate << " " << c.path;
        }
    }
}

TEST(HostPathTemplate, SplitsTargetsAndDecodes) {
    EXPECT_EQ(TargetPath("/a/b?x=1?y"), "/a/b");
    EXPECT_EQ(TargetPath("/a/b"), "/a/b");
    struct Case {
        const char *in, *out;
    } cases[] = {{"a%2Fb+c", "a/b c"}, {"%41%4a%4A", "AJJ"}, {"100%", "100%"}, {"%zz", "%zz"}, {"end%4", "end%4"}};
    for (const Case &c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
    EXPECT_EQ(PercentEncode("a b/c?d"), "a%20b/c%3Fd");
    EXPECT_EQ(PercentDecode(PercentEncode("x y+z%")), "x y+z%");
}

TEST(HostHttpMethod, MapsTextsAndCodes) {
    struct Case {
        const char *text;
        uint32_t code;
    } cases[] = {{"DELETE", 1}, {"get", 2}, {"HEAD", 3}, {"OPTIONS", 4}, {"PATCH", 5},
                 {"POST", 6},   {"PUT", 7}, {"PURGE", 8}, {"", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(MethodCode(c.text), c.code) << c.text;
        if (c.code >= 1 && c.code <= 7) {
            std::string upper;
            for (const char *p = c.text; *p; ++p) upper += static_cast<char>(toupper(*p));
            EXPECT_EQ(MethodText(c.code), upper);
        }
    }
    EXPECT_EQ(MethodText(8, "PURGE"), "PURGE");
    EXPECT_EQ(MethodText(9), "");
}

} // namespace
} // namespace QorHost
