// What the doctor makes of what it saw.

#include "relay/findings.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorrelwind::relay {
namespace {

TEST(HubAddress, readsWhatDevicesAreGiven) {
    const struct {
        const char* text;
        const char* is; ///< empty = no address
        bool hasPath = false;
    } cases[] = {
        {"https://hub.example", "https://hub.example"},
        {"hub.example", "https://hub.example"},
        {"wss://hub.example:443/", "https://hub.example"},
        {"ws://hub.example:8787", "http://hub.example:8787"},
        {"http://[::1]:8787", "http://[::1]:8787"},
        {"http://192.168.1.2:80", "http://192.168.1.2"},
        {"https://hub.example:/?x#pair=ABCD", "https://hub.example"},
        {"https://hub.example/sub/", "https://hub.example", true},
        {"https://hub.example#pair=ABCD-EFGH&k=KEY", "https://hub.example"},
        {"", ""},
        {"https://", ""},
        {"HTTPS://hub.example", ""},
        {"ftp://hub.example", ""},
        {"https://user:word@hub.example", ""},
        {"https://user@hub.example", ""},
        {"https://hub example", ""},
        {"https://hub.example:0", ""},
        {"https://hub.example:65536", ""},
        {"https://hub.example:80x", ""},
        {"https://[::1", ""},
        {"https://[hub]", ""},
        {"https://[::1]8787", ""},
        {"https://hub\nexample", ""},
    };
    for (const auto& c : cases) {
        const auto address = HubAddress::parse(c.text);
        EXPECT_EQ(address ? address->text() : "", c.is) << c.text;
        EXPECT_EQ(address && address->hasPath, c.hasPath) << c.text;
    }
    EXPECT_FALSE(HubAddress::parse(std::string(300, 'a')));
}

TEST(Findings, saysWhenACertificateIsToBeRenewed) {
    const struct {
        int lifetime; ///< days, as is the next
        int left;
        Finding::Level level;
    } cases[] = {
        {90, 15, Finding::Level::ok},
        {90, 13, Finding::Level::warn},
        {6, 2, Finding::Level::ok},
        {6, 1, Finding::Level::warn},
    };
    const auto address = HubAddress::parse("https://hub.example").value();
    for (const auto& c : cases) {
        const PeerCertificate certificate{0, true, c.lifetime * 86400, c.left * 86400, "TLSv1.3"};
        EXPECT_EQ(aboutCertificate(certificate, address).level, c.level) << c.lifetime;
    }
}

TEST(Findings, sayTheSameInBothLanguages) {
    const Finding finding{Finding::Level::warn,
                          "hub",
                          {"答复 %1：%2", "answered %1: %2", {"%2", Text("断开", "closed")}}};
    EXPECT_EQ(finding.line(Lang::en), "warn  hub          answered %2: closed");
    EXPECT_EQ(finding.line(Lang::zh), "警告  服务器       答复 %2：断开");
}

TEST(Findings, readsTheDate) {
    EXPECT_EQ(readHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    for (const auto* text :
         {"", "now", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMTx",
          "Sunday, 06-Nov-94 08:49:37 GMT", "784111777"})
        EXPECT_EQ(readHttpDate(text), std::nullopt) << text;
}

TEST(Findings, comparesClocks) {
    const HubReply reply{200, "Sun, 06 Nov 1994 08:49:37 GMT", {}, {}, {}, {}};
    const std::int64_t date = 784111777;
    const std::tuple<std::int64_t, std::int64_t, Finding::Level, const char*> cases[] = {
        {date, date, Finding::Level::ok, "agrees"},
        {date - 60, date + 60, Finding::Level::ok, "agrees"}, // slow, but within
        {date + 30, date + 31, Finding::Level::ok, "agrees"},
        {date + 31, date + 32, Finding::Level::warn, "31 seconds behind"},
        {date - 90, date - 60, Finding::Level::warn, "60 seconds ahead"},
    };
    for (const auto& [sent, received, level, says] : cases) {
        const auto finding = aboutClock(reply, sent, received);
        EXPECT_EQ(finding.level, level) << finding.text.en;
        EXPECT_NE(finding.text.en.find(says), std::string::npos) << finding.text.en;
    }
    EXPECT_EQ(aboutClock({}, date, date).level, Finding::Level::warn);
}

TEST(Findings, tellsVersionsApart) {
    const auto about = [](const std::string& body) {
        const HubReply health{200, {}, {}, {}, {}, body};
        return aboutVersion(health, "1.2.3");
    };
    EXPECT_EQ(about(R"({"ok":true,"version":"1.2.3"})").level, Finding::Level::ok);
    EXPECT_EQ(about(R"({"ok":true})").level, Finding::Level::warn);
    EXPECT_EQ(about(R"({"ok":true,"version":7})").level, Finding::Level::warn);
    const auto strange =
        about("{\"ok\":true,\"version\":\"\\u001b[2J" + std::string(500, 'x') + "\"}");
    EXPECT_EQ(strange.level, Finding::Level::warn);
    EXPECT_EQ(strange.text.en.find('\x1b'), std::string::npos);
    EXPECT_LT(strange.text.en.size(), 250u);
}

TEST(Findings, judgesAnIdleSocketByItsPings) {
    using namespace std::chrono_literals;
    const std::tuple<bool, int, std::chrono::seconds, Finding::Level> cases[] = {
        {true, 1, 30s, Finding::Level::ok},    {true, 0, 30s, Finding::Level::fail},
        {true, 0, 25s, Finding::Level::warn},  {false, 0, 30s, Finding::Level::fail},
        {false, 1, 90s, Finding::Level::fail},
    };
    for (const auto& [stayed, pings, idle, level] : cases) {
        const SocketVisit visit{101, true, pings, stayed, 7s};
        EXPECT_EQ(aboutIdling(visit, idle).level, level) << pings << ' ' << idle.count();
    }
}

TEST(Findings, takesNoGuestThatWouldChangeARequest) {
    const auto read = [](const std::string& body, int status = 200) {
        const HubReply reply{status, {}, {}, {}, {}, body};
        return readGuest(reply).has_value();
    };
    EXPECT_TRUE(read(R"({"device":{"id":"a-_"},"token":"a.b"})"));
    EXPECT_FALSE(read(R"({"device":{"id":"a-_"},"token":"a.b"})", 201));
    for (const auto* body :
         {"", "[]", R"({"device":{"id":"a"}})", R"({"device":"a","token":"b"})",
          R"({"device":{"id":"a/../b"},"token":"b"})",
          R"({"device":{"id":"a"},"token":"b\r\nX: y"})", R"({"device":{"id":""},"token":"b"})"})
        EXPECT_FALSE(read(body)) << body;
}

} // namespace
} // namespace sorrelwind::relay
