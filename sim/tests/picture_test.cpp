// The picture's page writer without a browser: the escaping of every text,
// and the page's parts from records as the story hands them over.
#include "picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gwsim {
namespace {

TEST(PictureEscape, MarkupControlsAndBrokenUtf8BecomeText) {
    static const struct {
        const char *in;
        const char *out;
    } kCases[] = {
        {"plain awd_1_0", "plain awd_1_0"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
        {"]]><!--", "]]&gt;&lt;!--"},
        {"tab\there\nnew", "tab\\x09here\\x0anew"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"nul\x01", "nul\\x01"},
        {"C1 \xc2\x85 \xc2\x9b", "C1 \\xc2\\x85 \\xc2\\x9b"},
        {"kept \xc2\xa0 \xc3\xa9 \xe2\x98\x85 \xf0\x9f\x93\xa1", "kept \xc2\xa0 \xc3\xa9 \xe2\x98\x85 \xf0\x9f\x93\xa1"},
        {"lone \x9b", "lone \\x9b"},
        {"overlong \xc0\xbc", "overlong \\xc0\\xbc"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"cut \xe2\x98", "cut \\xe2\\x98"},
        {"too high \xf4\x90\x80\x80", "too high \\xf4\\x90\\x80\\x80"},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(escapeMarkup(c.in), c.out) << c.in;
    }
}

TEST(PictureEscape, ShortenedKeepsCharactersWhole) {
    EXPECT_EQ(shortened("abcdef", 10), "abcdef");
    EXPECT_EQ(shortened("abcdef", 3), "abc...");
    EXPECT_EQ(shortened("\xe2\x98\x85\xe2\x98\x85\xe2\x98\x85", 2), "\xe2\x98\x85\xe2\x98\x85...");
}

// Records as the gateway tells them, through a Story's listener.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        story_.setClock(&now_);
        story_.listen([this](const Record &r) { picture_.add(r); });
    }
    void request(const std::string &label, std::vector<Field> fields = {}) {
        story_.say(0, "request", "-> " + label, std::move(fields));
    }
    void reply(long long word) {
        story_.say(0, "reply", "<- status 0", {num("status", 0), num("state", word), flag("result", true)});
    }
    void wrote(const std::string &section, const std::string &proto) {
        story_.say(1, "section_written", "wrote " + section,
                   {str("section", section), str("type", "interface"), str("proto", proto)});
    }

    uint64_t now_ = 0;
    Story story_{nullptr};
    Picture picture_{false};
};

TEST_F(PictureTest, ADetectionDrawsItsArrowsProbesAndWords) {
    story_.say(0, "scenario", "scenario", {str("name", "eth"), str("file", "eth.yaml"), str("summary", "s")});
    request("init request");
    wrote("awd_32_0", "dhcp");
    wrote("awp_32_1", "pppoe");
    story_.say(2, "probe", "stays down", {str("iface", "awp_32_1"), str("why", "nothing answers")});
    reply(0x2020);
    now_ = 2000;
    story_.say(0, "probe_up", "up", {str("iface", "awd_32_0"), str("device", "awd_x_32_0")});
    request("notification 71 (connection up): connname=awd_32_0 device=awd_x_32_0",
            {num("notifyId", 71), pairs("params", {{"connname", "awd_32_0"}, {"device", "awd_x_32_0"}})});
    story_.say(1, "sections_deleted", "deleted", {strings("sections", {"awd_32_0", "awp_32_1"}), num("deletions", 2)});
    story_.say(1, "report", "report (notification 87): mode=ETH",
               {pairs("params", {{"mode", "ETH"}, {"proto", "DHCP"}, {"vlanid", ""}, {"defaultroute", "1"}})});
    reply(0x01202020);
    story_.trace("commit", {});  // a trace line only: no row

    ASSERT_EQ(picture_.probes().size(), 2u);
    const PictureProbe &dhcp = picture_.probes()[0];
    const PictureProbe &pppoe = picture_.probes()[1];
    EXPECT_TRUE(dhcp.won);
    EXPECT_TRUE(dhcp.up.has_value());
    EXPECT_FALSE(pppoe.won);
    EXPECT_EQ(pppoe.downWhy, "nothing answers");
    EXPECT_NE(dhcp.slot, pppoe.slot);  // both open at once
    ASSERT_TRUE(dhcp.last && pppoe.last);
    EXPECT_EQ(*dhcp.last, *pppoe.last);
    ASSERT_EQ(picture_.reports().size(), 1u);
    EXPECT_EQ(picture_.reports()[0].probe, "awd_32_0");
    EXPECT_EQ(picture_.reports()[0].wordBefore, 0x2020u);
    EXPECT_EQ(picture_.reports()[0].wordAfter, 0x01202020u);

    const std::string page = picture_.page(0);
    for (const char *part : {"id=\"lane-host\"", "id=\"lane-plugin\"", "id=\"lane-network\"", "id=\"lane-line\"",
                             "id=\"req-1\"", "id=\"req-2\"", ">#1 init<", ">#2 71<", ">87 report<",
                             "id=\"word-1\" data-word=\"0x00002020\"", "id=\"word-2\" data-word=\"0x01202020\"",
                             "class=\"bar won\"", "class=\"bar down\"", "data-iface=\"awd_32_0\"",
                             "probe <b>awd_32_0</b> came up and won", "result: passed", "simulated clock"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("class=\"failband\""), std::string::npos);
}

TEST_F(PictureTest, FailuresAreMarkedAndListed) {
    request("init request");
    reply(0);
    story_.say(0, "invariant_broken", "invariant 'x' broken by request 1", {str("rule", "x")});
    story_.say(0, "expectation_failed", "expectation failed: f.yaml:9: expected <state>");
    const std::string page = picture_.page(1);
    EXPECT_NE(page.find("id=\"fail-1\""), std::string::npos);
    EXPECT_NE(page.find("id=\"fail-2\""), std::string::npos);
    EXPECT_NE(page.find("<a href=\"#fail-2\">expectation failed: f.yaml:9: expected &lt;state&gt;</a>"),
              std::string::npos);
    EXPECT_NE(page.find("class=\"failed\">result: FAILED"), std::string::npos);
}

TEST_F(PictureTest, HostileTextsStayText) {
    const std::string hostile = "<img src=x onerror=alert(1)>\x01</text></svg><script>";
    story_.say(0, "scenario", "scenario", {str("name", hostile), str("file", hostile), str("summary", hostile)});
    request("notification 71: connname=" + hostile,
            {num("notifyId", 71), pairs("params", {{"connname", hostile}})});
    wrote(hostile, "dhcp\"><script>");
    story_.say(0, "probe_up", "up", {str("iface", hostile)});
    story_.say(1, "report", "report " + hostile, {pairs("params", {{"mode", hostile}})});
    story_.say(1, "log", "plug-in log ERROR: " + hostile);
    const std::string page = picture_.page(0);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find('\x01'), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;\\x01&lt;/text&gt;&lt;/svg&gt;&lt;script&gt;"),
              std::string::npos);
    EXPECT_NE(page.find("data-iface=\"&lt;img"), std::string::npos);
    // The one policy that keeps a page from running or fetching anything.
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
}

TEST_F(PictureTest, ALabPageSaysWallClockAndServers) {
    Picture lab(true);
    story_.listen([&lab](const Record &r) { lab.add(r); });
    request("init request");
    reply(0x2020);
    const std::string page = lab.page(4);
    EXPECT_NE(page.find("wall clock"), std::string::npos);
    EXPECT_NE(page.find("(real servers)"), std::string::npos);
    EXPECT_NE(page.find("the lab could not run or was interrupted"), std::string::npos);
}

}  // namespace
}  // namespace gwsim
