// Webhooks against an HTTP server of the test's own on 127.0.0.1: what arrives for a host that went
// down and came back, retries with growing waits, a redirect, and the one alerts-log line when every
// attempt failed (slow, silent, failing, refusing), never with the URL's password.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "alerts/alertcommand.h"
#include "alerts/webhooksender.h"
#include "config/settings.h"
#include "support/httpsink.h"
#include "ui/preferences/alertspreferences.h"

namespace {

TAlertChange change(TAlertLevel from, TAlertLevel to, std::int64_t atMs) {
  return {7, from, to, atMs, "gateway", "gw.lan", "10.0.0.1", "3 echoes lost in a row"};
}

struct TRig {
  THttpSink sink;
  TWebhookSender sender;
  QStringList logLines;
  std::vector<std::pair<bool, int>> ends;  // delivered, attempts
  std::vector<qint64> deliveryMs;
  std::function<void()> wake;

  explicit TRig(std::string url = {}, bool plain = false) {
    sender.setBackoffMs(40);
    sender.setTimeoutMs(400);
    sender.setTarget({url.empty() ? sink.url().toStdString() : url, {"Authorization: Bearer s3cret"}, plain});
    sender.onLogLine = [this](const QString& line) { logLines << line; };
    sender.onFinished = [this](bool delivered, int attempts, qint64 ms) {
      ends.emplace_back(delivered, attempts);
      deliveryMs.push_back(ms);
      if (wake) wake();
    };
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
  TWebhookFigures figures;
  const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() - 60000;
  for (int i = 0; i < 7; ++i) figures.echo(7, t0 + i * 1000, i < 4, i < 4 ? 1500 : -1);
  const TAlertChange down = change(TAlertLevel::Up, TAlertLevel::Down, t0 + 6000);
  rig.sender.send(down, figures.changed(down));
  ASSERT_TRUE(rig.waitEnds(1));
  figures.echo(7, t0 + 20000, true, 2500);
  figures.echo(7, t0 + 21000, true, 2500);
  const TAlertChange up = change(TAlertLevel::Down, TAlertLevel::Up, t0 + 21000);
  TChangeFigures upFigures = figures.changed(up);
  upFigures.pathStopsAfter = "hop 2, 192.0.2.5 (r2.example)";  // as the path tracer tells it
  rig.sender.send(up, upFigures);
  ASSERT_TRUE(rig.waitEnds(2));
  ASSERT_EQ(rig.sink.requests.size(), 2u);
  EXPECT_EQ(rig.sink.requests[1].method, "POST");
  EXPECT_EQ(rig.sink.requests[1].headers.value("authorization"), "Bearer s3cret");
  EXPECT_EQ(rig.sink.requests[1].headers.value("content-type"), "application/json");

  const QJsonObject fromDown = json(rig.sink.requests[0]);
  EXPECT_EQ(fromDown["event"], "host_down");
  EXPECT_EQ(fromDown["address"], "10.0.0.1");
  EXPECT_EQ(fromDown["time"], isoTime(t0 + 6000));
  EXPECT_FALSE(fromDown.contains("outage_seconds"));
  // The outage began with the first lost echo and lasted until the change back.
  const QJsonObject fromUp = json(rig.sink.requests[1]);
  EXPECT_EQ(fromUp["old_state"], "down");
  EXPECT_EQ(fromUp["new_state"], "up");
  EXPECT_EQ(fromUp["outage_start"], isoTime(t0 + 4000));
  EXPECT_EQ(fromUp["outage_seconds"].toDouble(), 17);
  EXPECT_EQ(fromUp["path_stops_after"], "hop 2, 192.0.2.5 (r2.example)");
  EXPECT_FALSE(fromDown.contains("path_stops_after"));
  EXPECT_NEAR(fromUp["loss_percent_5min"].toDouble(), 100.0 * 3 / 9, 0.1);
  EXPECT_EQ(fromUp["rtt_ms"].toDouble(), 2.5);
  std::printf("[ figures  ] webhook delivered %lld ms after the first change, %lld ms after a later one\n",
              static_cast<long long>(rig.deliveryMs[0]), static_cast<long long>(rig.deliveryMs[1]));
}

TEST(Webhook, RetriesWithGrowingWaitsAndFollowsARedirect) {
  TRig rig({}, true);
  int calls = 0;
  rig.sink.answer = [&](const THttpRequest& request) {
    if (request.path == "/hook") return THttpAnswer{++calls < 3 ? 500 : 307, "/moved"};
    return THttpAnswer{204, {}, 0, false};
  };
  rig.sender.send(change(TAlertLevel::Up, TAlertLevel::Down, 0), {});
  ASSERT_TRUE(rig.waitEnds(1));
  EXPECT_EQ(rig.ends[0], (std::pair{true, 3}));
  const auto& r = rig.sink.requests;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_GE(r[1].arrivedMs - r[0].arrivedMs, 40);
  EXPECT_GE(r[2].arrivedMs - r[1].arrivedMs, 80);
  EXPECT_EQ(r[3].path, "/moved");
  EXPECT_EQ(r[3].method, "POST");
  EXPECT_TRUE(r[3].body.startsWith("gateway (10.0.0.1) down: 3 echoes lost in a row")) << r[3].body.toStdString();
  EXPECT_TRUE(rig.logLines.isEmpty());
}

TEST(Webhook, GivesUpAfterThreeRetriesWithOneLogLineThatHidesThePassword) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const std::string refusing = "http://ops:hunter2@127.0.0.1:" + std::to_string(closed.serverPort()) + "/hook";
  closed.close();
  const std::pair<THttpAnswer, QString> cases[] = {{{503, {}, 0, false}, "HTTP 503"},
                                                   {{200, {}, 5000, false}, "no answer within 0.4 s"},
                                                   {{200, {}, 0, true}, "no answer within 0.4 s"},
                                                   {{0, {}, 0, false}, "connection refused"}};
  for (const auto& [answer, expected] : cases) {
    TRig rig;
    const bool refused = expected == "connection refused";
    rig.sender.setTarget({refused ? refusing : rig.sink.url().toStdString().insert(7, "ops:hunter2@"), {}, false});
    rig.sink.answer = [&](const THttpRequest&) { return answer; };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer spent;
    spent.start();
    rig.sender.send(change(TAlertLevel::Up, TAlertLevel::Down, 0), {});
    ASSERT_TRUE(rig.waitEnds(1)) << expected.toStdString();
    EXPECT_EQ(rig.ends[0], (std::pair{false, 4}));
    EXPECT_EQ(rig.sink.requests.size(), refused ? 0u : 4u);
    ASSERT_EQ(rig.logLines.size(), 1);
    const QString line = rig.logLines[0];
    EXPECT_TRUE(line.contains(";WEBHOOK;gw.lan // 10.0.0.1;up;down;gave up after 4 attempts: " + expected))
        << line.toStdString();
    EXPECT_TRUE(line.contains("http://***@127.0.0.1:") && !line.contains("hunter2")) << line.toStdString();
    // Waiting for the server never held the event loop up.
    EXPECT_GE(ticks, spent.elapsed() / 40) << expected.toStdString();
  }
}

TEST(WebhookSettings, PreferencesRefuseABadUrlSendATestAndKeepTheHeadersOfTheFile) {
  EXPECT_EQ(maskedUrl("https://u:pa%40ss@hooks.example/x@y"), "https://***@hooks.example/x@y");
  EXPECT_EQ(maskedUrl("ht!tp://u:p@[broken"), "ht!tp://***@[broken");
  THttpSink sink;
  setExtraSetting("alerts", "webhook_header", "X-Token: t0k");
  setExtraSetting("alerts", "webhook_header.2", "Bad Header: x");
  TAlertsPreferences page([] { return std::vector<TAlertsPreferences::THostRow>{}; });
  page.load();
  page.edWebhookUrl->setText("ftp://ops:hunter2@127.0.0.1/x");
  EXPECT_TRUE(page.validate().contains("webhook_url") && !page.validate().contains("hunter2"))
      << page.validate().toStdString();
  page.edWebhookUrl->setText(sink.url());
  page.cbWebhookText->setChecked(true);
  page.btnSendTest->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.btnSendTest->isEnabled(); }, 15000));
  EXPECT_TRUE(page.lbSendTest->text().startsWith("Delivered: HTTP 200")) << page.lbSendTest->text().toStdString();
  ASSERT_EQ(sink.requests.size(), 1u);
  EXPECT_EQ(sink.requests[0].headers.value("x-token"), "t0k");
  EXPECT_FALSE(sink.requests[0].headers.contains("bad header"));

  ASSERT_TRUE(page.validate().isEmpty());
  page.apply();
  const TWebhookSettings stored = TWebhookSettings::load();
  EXPECT_EQ(stored, (TWebhookSettings{sink.url().toStdString(), {"X-Token: t0k"}, true}));
  TWebhookSettings{}.store();
}

}  // namespace
