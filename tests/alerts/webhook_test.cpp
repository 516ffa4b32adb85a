// Webhooks against an HTTP server of the test's own on 127.0.0.1: what arrives for a host that went
// down and came back, retries with back-off, and the one alerts-log line when every attempt failed
// (slow, failing, refusing), never with the URL's password; redirects followed.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "alerts/alertcommand.h"
#include "alerts/webhookbody.h"
#include "alerts/webhooksender.h"
#include "config/settings.h"
#include "support/httpsink.h"
#include "ui/alertspreferences.h"

namespace {

TAlertChange change(TAlertLevel from, TAlertLevel to, std::int64_t atMs, std::string detail) {
  TAlertChange c;
  c.runId = 7;
  c.from = from;
  c.to = to;
  c.atUnixMs = atMs;
  c.callingName = "gateway";
  c.hostName = "gw.lan";
  c.address = "10.0.0.1";
  c.detail = std::move(detail);
  return c;
}

struct TRig {
  THttpSink sink;
  TWebhookSender sender;
  QStringList logLines;
  std::vector<std::pair<bool, int>> ends;  // delivered, attempts
  std::vector<qint64> deliveryMs;
  std::function<void()> wake;

  TRig() {
    sender.setBackoffMs(40);
    sender.setTimeoutMs(400);
    sender.onLogLine = [this](const QString& line) { logLines << line; };
    sender.onFinished = [this](bool delivered, int attempts, qint64 ms) {
      ends.emplace_back(delivered, attempts);
      deliveryMs.push_back(ms);
      if (wake) wake();
    };
  }
  void sendDown() {
    sender.send(change(TAlertLevel::Up, TAlertLevel::Down, QDateTime::currentMSecsSinceEpoch(), "3 echoes lost in a row"), {});
  }
  // A real event loop, not a polling wait, so the delivery times measured are the sender's own.
  bool waitEnds(std::size_t count) {
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    wake = [&] {
      if (ends.size() >= count) loop.quit();
    };
    if (ends.size() < count) loop.exec();
    wake = nullptr;
    return ends.size() >= count;
  }
};

QJsonObject json(const THttpRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

TEST(Webhook, PostsTheOutageOfAHostThatCameBackWithItsFiguresAndHeaders) {
  TRig rig;
  rig.sender.setTarget({rig.sink.url().toStdString(), {"Authorization: Bearer s3cret"}, false});
  TWebhookFigures figures;
  const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() - 60000;
  for (int i = 0; i < 4; ++i) figures.echo(7, t0 + i * 1000, true, 1500);
  for (int i = 4; i < 7; ++i) figures.echo(7, t0 + i * 1000, false, -1);
  const TAlertChange down = change(TAlertLevel::Up, TAlertLevel::Down, t0 + 6000, "3 echoes lost in a row");
  rig.sender.send(down, figures.changed(down));
  figures.echo(7, t0 + 20000, true, 2500);
  figures.echo(7, t0 + 21000, true, 2500);
  const TAlertChange up = change(TAlertLevel::Down, TAlertLevel::Up, t0 + 21000, "2 answers in a row");
  rig.sender.send(up, figures.changed(up));
  ASSERT_TRUE(rig.waitEnds(2));
  ASSERT_EQ(rig.sink.requests.size(), 2u);

  for (const THttpRequest& request : rig.sink.requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/hook");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer s3cret");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
  }
  const QJsonObject first = json(rig.sink.requests[0]);
  const QJsonObject second = json(rig.sink.requests[1]);
  const QJsonObject fromDown = first["event"] == "host_down" ? first : second;
  const QJsonObject fromUp = first["event"] == "host_up" ? first : second;
  EXPECT_EQ(fromDown["host"], "gateway");
  EXPECT_EQ(fromDown["host_name"], "gw.lan");
  EXPECT_EQ(fromDown["address"], "10.0.0.1");
  EXPECT_EQ(fromDown["new_state"], "down");
  EXPECT_EQ(fromDown["reason"], "3 echoes lost in a row");
  EXPECT_FALSE(fromDown.contains("outage_seconds"));
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")
                  .match(fromDown["time"].toString()).hasMatch()) << fromDown["time"].toString().toStdString();
  // The outage began with the first lost echo and lasted until the change back.
  EXPECT_EQ(fromUp["old_state"], "down");
  EXPECT_EQ(fromUp["outage_start"], isoTime(t0 + 4000));
  EXPECT_EQ(fromUp["outage_seconds"].toDouble(), 17);
  EXPECT_EQ(fromUp["echoes_5min"].toInt(), 9);
  EXPECT_NEAR(fromUp["loss_percent_5min"].toDouble(), 100.0 * 3 / 9, 0.1);
  EXPECT_EQ(fromUp["rtt_ms"].toDouble(), 2.5);
  // Delivery time: the first post sets up the network access, later ones reuse it.
  rig.sendDown();
  ASSERT_TRUE(rig.waitEnds(3));
  std::printf("[ figures  ] webhook delivered %lld ms after the first change, %lld ms after a later one\n",
              static_cast<long long>(rig.deliveryMs[0]), static_cast<long long>(rig.deliveryMs[2]));
}

TEST(Webhook, RetriesWithGrowingWaitsAndFollowsARedirect) {
  TRig rig;
  rig.sender.setTarget({rig.sink.url().toStdString(), {}, true});
  int calls = 0;
  rig.sink.answer = [&](const THttpRequest& request) {
    if (request.path == "/hook") return THttpAnswer{++calls < 3 ? 500 : 307, "/moved"};
    return THttpAnswer{204};
  };
  rig.sendDown();
  ASSERT_TRUE(rig.waitEnds(1));
  EXPECT_EQ(rig.ends[0], (std::pair{true, 3}));
  ASSERT_EQ(rig.sink.requests.size(), 4u);
  const auto& r = rig.sink.requests;
  EXPECT_GE(r[1].arrivedMs - r[0].arrivedMs, 40);
  EXPECT_GE(r[2].arrivedMs - r[1].arrivedMs, 80);
  EXPECT_EQ(r[3].path, "/moved");
  EXPECT_EQ(r[3].method, "POST");
  EXPECT_EQ(r[3].body, r[0].body);
  EXPECT_TRUE(r[3].body.startsWith("gateway (10.0.0.1) down: 3 echoes lost in a row")) << r[3].body.toStdString();
  EXPECT_TRUE(rig.logLines.isEmpty());
}

TEST(Webhook, GivesUpAfterThreeRetriesWithOneLogLineThatHidesThePassword) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 refusingPort = closed.serverPort();
  closed.close();
  struct Case {
    const char* what;
    THttpAnswer answer;
    QString expected;
  };
  const Case cases[] = {{"failing", {503}, "HTTP 503"},
                        {"slow", {200, {}, 5000}, "no answer within 0.4 s"},
                        {"silent", {200, {}, 0, true}, "no answer within 0.4 s"},
                        {"refusing", {}, "connection refused"}};
  for (const Case& c : cases) {
    TRig rig;
    const QString base = c.expected == "connection refused"
                             ? QStringLiteral("http://127.0.0.1:%1/hook").arg(refusingPort)
                             : rig.sink.url();
    rig.sender.setTarget({base.toStdString().insert(7, "ops:hunter2@"), {}, false});
    rig.sink.answer = [&](const THttpRequest&) { return c.answer; };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer spent;
    spent.start();
    rig.sendDown();
    ASSERT_TRUE(rig.waitEnds(1)) << c.what;
    EXPECT_EQ(rig.ends[0], (std::pair{false, 4})) << c.what;
    if (c.expected != "connection refused") EXPECT_EQ(rig.sink.requests.size(), 4u) << c.what;
    ASSERT_EQ(rig.logLines.size(), 1) << c.what;
    const QString line = rig.logLines[0];
    EXPECT_TRUE(line.contains(";WEBHOOK;gw.lan // 10.0.0.1;up;down;gave up after 4 attempts: " + c.expected))
        << line.toStdString();
    EXPECT_TRUE(line.contains("http://***@127.0.0.1:")) << line.toStdString();
    EXPECT_FALSE(line.contains("hunter2") || line.contains("ops:")) << line.toStdString();
    // Waiting for the server never held the event loop up.
    EXPECT_GE(ticks, spent.elapsed() / 20 / 2) << c.what;
  }
}

TEST(WebhookSettings, ReadsTheTableRefusesBadValuesAndMasksCredentials) {
  EXPECT_EQ(maskedUrl("https://user:pa%40ss@hooks.example/x?y=1"), "https://***@hooks.example/x?y=1");
  EXPECT_EQ(maskedUrl("https://hooks.example/a@b"), "https://hooks.example/a@b");
  EXPECT_EQ(maskedUrl("ht!tp://u:p@[broken"), "ht!tp://***@[broken");
  EXPECT_EQ(checkWebhookUrl("ftp://u:secret@h/x").find("secret"), std::string::npos);
  EXPECT_FALSE(checkWebhookUrl("ftp://u:secret@h/x").empty());
  EXPECT_TRUE(checkWebhookUrl("https://h.example:8443/hook").empty());

  setExtraSetting("alerts", "webhook_url", "https://u:p@hooks.example/x");
  setExtraSetting("alerts", "webhook_header", "Authorization: Bearer abc");
  setExtraSetting("alerts", "webhook_header.2", "Bad Header: x");
  setExtraSetting("alerts", "webhook_header.3", "X-Team: ops");
  setExtraSetting("alerts", "webhook_plain_text", "1");
  std::vector<std::string> problems;
  TWebhookSettings s = TWebhookSettings::load(&problems);
  EXPECT_EQ(s.url, "https://u:p@hooks.example/x");
  EXPECT_EQ(s.headers, (std::vector<std::string>{"Authorization: Bearer abc", "X-Team: ops"}));
  EXPECT_TRUE(s.plainText);
  EXPECT_EQ(problems.size(), 1u);
  s.store();
  EXPECT_EQ(TWebhookSettings::load(), s);

  setExtraSetting("alerts", "webhook_url", "mailto:ops@example.org");
  problems.clear();
  EXPECT_TRUE(TWebhookSettings::load(&problems).url.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].find("ops@"), std::string::npos) << problems[0];
  setExtraSetting("alerts", "webhook_url", "");
  for (int i = 1; i <= 3; ++i) setExtraSetting("alerts", i == 1 ? "webhook_header" : "webhook_header." + std::to_string(i), "");
  setExtraSetting("alerts", "webhook_plain_text", "");
}

TEST(WebhookSettings, PreferencesSendATestAndKeepTheHeadersOfTheFile) {
  THttpSink sink;
  setExtraSetting("alerts", "webhook_header", "X-Token: t0k");
  TAlertsPreferences page([] { return std::vector<TAlertsPreferences::THostRow>{}; });
  page.load();
  page.edWebhookUrl->setText("ftp://ops:hunter2@127.0.0.1/x");
  EXPECT_TRUE(page.validate().contains("webhook_url")) << page.validate().toStdString();
  EXPECT_FALSE(page.validate().contains("hunter2"));
  page.edWebhookUrl->setText(sink.url());
  page.cbWebhookText->setChecked(true);
  page.btnSendTest->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.btnSendTest->isEnabled(); }, 15000));
  EXPECT_TRUE(page.lbSendTest->text().startsWith("Delivered: HTTP 200")) << page.lbSendTest->text().toStdString();
  ASSERT_EQ(sink.requests.size(), 1u);
  EXPECT_EQ(sink.requests[0].headers.value("x-token"), "t0k");
  EXPECT_TRUE(sink.requests[0].body.startsWith("Sorvelo test (192.0.2.1) up")) << sink.requests[0].body.toStdString();

  ASSERT_TRUE(page.validate().isEmpty());
  page.apply();
  const TWebhookSettings stored = TWebhookSettings::load();
  EXPECT_EQ(stored.url, sink.url().toStdString());
  EXPECT_EQ(stored.headers, std::vector<std::string>{"X-Token: t0k"});
  EXPECT_TRUE(stored.plainText);
  TWebhookSettings{}.store();
}

}  // namespace
