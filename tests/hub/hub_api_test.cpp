#include "hub/http.h"
#include "hub/hub_api.h"
#include "hub/network.h"
#include "tests/support/print_qt.h"
#include "tests/support/scripted_hub.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUrl>

namespace sorrelwind {
namespace {

using test::Answer;
using test::outcomeOf;
using test::ScriptedHub;
using Kind = HubError::Kind;

const QByteArray kJoined = R"({"device":{"id":"d","name":"n"},"token":"t","groupId":"g"})";
const QByteArray kCrypto = R"({"crypto":{"v":1,"kdf":"k","iters":2,"salt":"AAAA"}})";

class Hub : public testing::Test {
protected:
    [[nodiscard]] HubAPI api(std::optional<QString> token = u"g.secret"_qs,
                             const QString& prefix = {}) {
        return {&m_network, m_hub.base() + prefix, std::move(token)};
    }

    ScriptedHub m_hub;
    Network m_network;
};

TEST(HubUrl, AppendsToThePrefix) {
    const std::tuple<const char*, const char*, const char*> kTable[] = {
        {"https://hub.example", "crypto", "https://hub.example/crypto"},
        {"https://hub.example/", "pair/claim", "https://hub.example/pair/claim"},
        {"http://h:87/a/b", "crypto", "http://h:87/a/b/crypto"},
        {"http://h/a//", "crypto", "http://h/a/crypto"},
        {"https://h", "devices/a b?c#d%2F", "https://h/devices/a%20b%3Fc%23d%252F"},
    };
    for (const auto& [base, path, url] : kTable)
        EXPECT_EQ(hubUrl(QLatin1StringView(base), QLatin1StringView(path)).toEncoded(), url);
}

TEST_F(Hub, EachOperationSendsItsRequest) {
    const auto expect = [this](const char* request, const QJsonObject& body, bool token = true) {
        SCOPED_TRACE(request);
        EXPECT_EQ(m_hub.count(request), 1);
        const test::SeenRequest seen = m_hub.requests.takeLast();
        m_hub.requests.clear();
        EXPECT_EQ(QJsonDocument::fromJson(seen.body).object(), body);
        EXPECT_EQ(seen.headers.value("authorization", "none"), token ? "Bearer g.secret" : "none");
        EXPECT_EQ(seen.headers.value("content-type", "none"),
                  body.isEmpty() ? "none" : "application/json");
        EXPECT_EQ(seen.body.isEmpty(), body.isEmpty());
        EXPECT_EQ(seen.headers.value("content-length", "none"),
                  !body.isEmpty() || seen.method == "POST" ? QByteArray::number(seen.body.size())
                                                           : "none");
        EXPECT_EQ(seen.headers.value("user-agent"), "Sorrelwind/" SORRELWIND_VERSION);
        EXPECT_EQ(seen.headers.value("host"), "127.0.0.1:" + m_hub.port());
        EXPECT_TRUE(seen.query.isEmpty());
    };
    m_hub.on("POST /groups", {{.body = kJoined}});
    const auto made = outcomeOf(api(std::nullopt).createGroup(u"书房"_qs)).value();
    EXPECT_EQ(made->deviceId + made->deviceName + made->token + *made->groupId, u"dntg"_qs);
    expect("POST /groups", {{u"name"_qs, u"书房"_qs}, {u"platform"_qs, u"macos"_qs}}, false);

    m_hub.on("POST /pair/claim", {{.body = kJoined}});
    EXPECT_TRUE(outcomeOf(api(std::nullopt).claim(u"ABCD-2345"_qs, u"n"_qs))->has_value());
    expect("POST /pair/claim",
           {{u"code"_qs, u"ABCD-2345"_qs}, {u"name"_qs, u"n"_qs}, {u"platform"_qs, u"macos"_qs}},
           false);

    m_hub.on("POST /crypto", {{.body = kCrypto}});
    EXPECT_EQ(outcomeOf(api().setCrypto(u"AAAA"_qs)).value().value()->iters, 2);
    expect("POST /crypto", {{u"salt"_qs, u"AAAA"_qs}});

    m_hub.on("GET /prefix/crypto", {{}});
    EXPECT_EQ(outcomeOf(api(u"g.secret"_qs, u"/prefix"_qs).fetchCrypto()).value().value(),
              std::nullopt);
    expect("GET /prefix/crypto", {});

    m_hub.on("POST /pair", {{.body = R"({"code":"ABCD-2345","expiresAt":1763712000123})"}});
    const auto pairing = outcomeOf(api().createPairing()).value();
    EXPECT_EQ(pairing->code, u"ABCD-2345"_qs);
    EXPECT_EQ(pairing->expiresAt, 1763712000123);
    expect("POST /pair", {});

    m_hub.on("PATCH /devices/d-1", {{}});
    EXPECT_TRUE(outcomeOf(api().renameDevice(u"d-1"_qs, u"new"_qs))->has_value());
    expect("PATCH /devices/d-1", {{u"name"_qs, u"new"_qs}});

    m_hub.on("DELETE /devices/d-1", {{.body = R"({"ok":false})"}});
    EXPECT_TRUE(outcomeOf(api().deleteDevice(u"d-1"_qs))->has_value());
    expect("DELETE /devices/d-1", {});
}

TEST_F(Hub, EveryOtherAnswerIsAnError) {
    const QByteArray large =
        R"({"device":{"id":"d","name":")" + QByteArray(5 << 20, 'x') + R"("},"token":"t"})";
    const QByteArray headers = QByteArray("a: b\r\n").repeated(1 << 20);
    const HubError decode{Kind::decode, 0, {}};
    const auto network = [this](Unreachable::Why why) {
        return HubError{
            Kind::network, 0, {}, Unreachable{why, u"127.0.0.1:"_qs + m_hub.port(), {}, {}}};
    };
    const HubError closed = network(Unreachable::Why::closed);
    const auto status = [](int code, const std::optional<QString>& text = {}) {
        return HubError{Kind::status, code, text};
    };
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: ";
    const std::tuple<const char*, Answer, HubError> kTable[] = {
        {"empty body", {.body = ""}, decode},
        {"empty object", {.body = "{}"}, decode},
        {"HTML", {.body = "<!doctype html>", .headers = "Content-Type: text/html\r\n"}, decode},
        {"array", {.body = "[" + kJoined + "]"}, decode},
        {"5 MB", {.body = large}, decode},
        {"5 MB of more to come", {.raw = ok + "1000000000\r\n\r\n" + large}, decode},
        {"201", {.status = 201, .body = kJoined}, status(201)},
        {"204", {.raw = "HTTP/1.1 204 No Content\r\n\r\n"}, status(204)},
        {"304", {.raw = "HTTP/1.1 304 Not Modified\r\n\r\n"}, status(304)},
        {"400", {.status = 400, .body = R"({"error":"坏"})"}, status(400, u"坏"_qs)},
        {"401", {.status = 401, .body = R"({"error":"who?"})"}, status(401, u"who?"_qs)},
        {"401 that asks for a password",
         {.status = 401, .body = "", .headers = "WWW-Authenticate: Basic realm=\"x\"\r\n"},
         status(401)},
        {"403", {.status = 403}, status(403)},
        {"404", {.status = 404, .body = "<html>"}, status(404)},
        {"407", {.status = 407}, status(407)},
        {"429", {.status = 429, .body = R"({"error":null})"}, status(429)},
        {"500 and close", {.status = 500, .body = "", .ending = Answer::close}, status(500)},
        {"503", {.status = 503, .body = R"({"error":"busy"})"}, status(503, u"busy"_qs)},
        {"5 MB of error", {.status = 500, .body = large}, status(500)},
        {"closes at once", {.raw = "", .ending = Answer::close}, closed},
        {"closes in the head", {.raw = ok, .ending = Answer::close}, closed},
        {"closes in the body",
         {.raw = ok + "100\r\n\r\n" + kJoined, .ending = Answer::close},
         closed},
        {"closes in a chunk",
         {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\n" + kJoined,
          .ending = Answer::close},
         closed},
        {"no HTTP", {.raw = "SSH-2.0-OpenSSH_9.2\r\n"}, status(0)},
        {"no HTTP, at length", {.raw = large}, status(0)},
        {"a head without an end", {.raw = "HTTP/1.1 200 " + large}, status(0)},
        {"headers without an end", {.raw = "HTTP/1.1 200 OK\r\n" + headers}, decode},
    };
    for (const auto& [name, answer, error] : kTable) {
        SCOPED_TRACE(name);
        m_hub.on("POST /groups", {answer});
        const auto joined = outcomeOf(api().createGroup(u"n"_qs));
        ASSERT_TRUE(joined.has_value());
        ASSERT_FALSE(joined->has_value());
        EXPECT_TRUE(joined->error() == error) << joined->error().explained(Lang::en).toStdString();
        EXPECT_EQ(m_hub.count("POST /groups"), 1) << "each is made once";
        m_hub.requests.clear();
    }
    m_hub.die();
    EXPECT_EQ(outcomeOf(api().fetchCrypto())->error(), network(Unreachable::Why::refused));
}

TEST_F(Hub, RequestsWithoutAnAnswerAreMadeOnce) {
    // Whether the hub has done what was asked nobody here knows.
    const QByteArray requests[] = {"GET /crypto", "POST /pair", "PATCH /devices/d",
                                   "DELETE /devices/d"};
    for (const QByteArray& request : requests)
        m_hub.on(request, {{.raw = "", .ending = Answer::close}});
    EXPECT_FALSE(outcomeOf(api().fetchCrypto())->has_value());
    EXPECT_FALSE(outcomeOf(api().createPairing())->has_value());
    EXPECT_FALSE(outcomeOf(api().renameDevice(u"d"_qs, u"n"_qs))->has_value());
    EXPECT_FALSE(outcomeOf(api().deleteDevice(u"d"_qs))->has_value());
    for (const QByteArray& request : requests)
        EXPECT_EQ(m_hub.count(request), 1) << request.toStdString();
}

TEST_F(Hub, BodyThatEndsWithTheConnectionIsWhole) {
    m_hub.on("GET /crypto",
             {{.raw = "HTTP/1.0 200 OK\r\n\r\n" + kCrypto, .ending = Answer::close}});
    EXPECT_TRUE(outcomeOf(api().fetchCrypto())->has_value());
}

TEST_F(Hub, RedirectsAreNotFollowed) {
    for (const int status : {301, 302, 307, 308}) {
        ScriptedHub other;
        other.on("GET /crypto", {{.body = kCrypto}});
        const QByteArray location = "Location: " + other.base().toLatin1() + "/crypto\r\n";
        m_hub.on("GET /crypto", {{.status = status, .headers = location}});
        const HubError error = outcomeOf(api().fetchCrypto())->error();
        EXPECT_EQ(error, (HubError{Kind::status, status, {}}));
        EXPECT_TRUE(other.requests.isEmpty());
    }
}

TEST_F(Hub, ARedirectToHttpsTellsTheAddressToUse) {
    const std::tuple<const char*, const char*, const char*> kTable[] = {
        {"", "https://hub.example/crypto", "https://hub.example"},
        {"/a/b", "https://hub.example:8443/x/crypto?y", "https://hub.example:8443/x"},
        {"", "https://user:word@hub.example/login", "https://hub.example"},
        {"", "https:///crypto", ""},
        {"", "http://hub.example/crypto", ""},
        {"", "/elsewhere", ""},
        {"", "javascript:alert(1)", ""},
    };
    for (const auto& [prefix, location, address] : kTable) {
        const QString path = QLatin1StringView(prefix);
        m_hub.on("GET " + path.toLatin1() + "/crypto",
                 {{.status = 308, .headers = "Location: " + QByteArray(location) + "\r\n"}});
        const HubError error = outcomeOf(api({}, path).fetchCrypto())->error();
        EXPECT_EQ(error.movedTo, QLatin1StringView(address)) << location;
        EXPECT_EQ(error.explained(Lang::en),
                  QLatin1StringView(address).isEmpty()
                      ? u"Server error (308)"_qs
                      : u"Server error (308). Use the address %1 instead."_qs.arg(
                            QLatin1StringView(address)));
    }
}

/// One exchange with a time-out short enough for a test.
Task<> exchange(const Network& network, QUrl url, QStringList& ended) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = std::chrono::milliseconds(200);
    HttpExchange waiting(network, request);
    const HttpReply reply = co_await waiting;
    ended << url.path() + (reply.trouble ? u" failed"_qs : u" done"_qs);
}

TEST_F(Hub, StallsEndByTheTimeOutAndSlowRepliesAreWaitedFor) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n";
    m_hub.on("GET /silent", {{.raw = ""}});
    m_hub.on("GET /stalled", {{.raw = head + "{"}});
    m_hub.on("GET /dribbles", {{.raw = head, .ending = Answer::dribble}}); // for a second
    QStringList ended;
    TaskScope scope;
    for (const QString& path : {u"dribbles"_qs, u"silent"_qs, u"stalled"_qs})
        scope.start(exchange(m_network, hubUrl(m_hub.base(), path), ended));
    ASSERT_TRUE(test::waitFor([&] { return ended.size() == 3; }));
    ended.sort();
    EXPECT_EQ(ended,
              QStringList({u"/dribbles done"_qs, u"/silent failed"_qs, u"/stalled failed"_qs}));
}

TEST_F(Hub, AFlowThatGoesCancelsItsRequest) {
    m_hub.on("GET /crypto", {{.raw = ""}});
    bool ended = false;
    const auto flow = [](HubAPI hub, bool& end) -> Task<> {
        const auto reply = co_await hub.fetchCrypto();
        end = true;
    };
    {
        TaskScope scope;
        scope.start(flow(api(), ended));
        ASSERT_TRUE(test::waitFor([&] { return m_hub.count("GET /crypto") == 1; }));
    }
    EXPECT_FALSE(ended);
    m_hub.on("GET /crypto", {{.body = kCrypto}});
    EXPECT_TRUE(outcomeOf(api().fetchCrypto())->has_value());
}

} // namespace
} // namespace sorrelwind
