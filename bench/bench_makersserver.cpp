// The maker's server answering badly: for each kind of bad answer, the version check and the
// ping run as the application runs them (the shared maker's-server network access), against a
// loopback server, with a given deadline. Measured: the longest turn of the main thread's event
// loop (the largest gap between ticks of a 10 ms timer), from the request until a second after
// it ended; the growth of resident memory; and the CPU time the process spends in the second
// after the request ended (nothing should be read or sent by then).
//
// Usage: bench_makersserver [deadline in ms]   (default 10000, the real deadline)

#include "FixedVersionProvider.h"
#include "LoopbackHttpServer.h"
#include "Services/Endpoints.h"
#include "Services/NetworkAccess.h"
#include "Services/PingService.h"
#include "Services/VersionGateManager.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Figures
{
    qint64 longestTurnMs = 0;
    qint64 tookMs = 0;
    qint64 grewKiB = 0;
    double cpuAfterMs = 0;
    int stillOpen = 0;
    qint64 closedMs = 0;
};

template <typename Start> Figures measure(LoopbackHttpServer &server, Start start)
{
    Figures figures;
    const qint64 before = TestSupport::residentBytes();
    qint64 peak = before;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        figures.longestTurnMs = std::max(figures.longestTurnMs, sinceTick.restart());
        peak = std::max(peak, TestSupport::residentBytes());
    });
    ticker.start(10);

    QElapsedTimer took;
    took.start();
    bool done = false;
    QCoro::connect(start(), &ticker, [&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.tookMs = took.elapsed();

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    while (server.endlessAnswersOpen() > 0 && sinceEnd.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.closedMs = sinceEnd.elapsed();
    const double cpuAt = cpuSeconds();
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    figures.cpuAfterMs = (cpuSeconds() - cpuAt) * 1000;
    figures.grewKiB = (peak - before) / 1024;
    figures.stillOpen = server.endlessAnswersOpen();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::chrono::milliseconds deadline(argc > 1 ? atoi(argv[1]) : 10000);

    LoopbackHttpServer server;
    if (!server.start())
        return 1;
    Endpoints endpoints;
    endpoints.serverURL = server.url();
    const FixedVersionProvider version(QStringLiteral("1.0"));
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("Zelp.conf")), QSettings::IniFormat);
    VersionGateManager gate(endpoints, NetworkAccess::shared(), version, deadline);
    PingService ping(endpoints, NetworkAccess::shared(), version, settings, deadline);

    struct Case
    {
        const char *name;
        LoopbackHttpServer::Response response;
    };
    const QByteArray answer
        = "{\"latest\":\"2\",\"minimum\":\"2\",\"updateUrl\":\"https://e.org/\"}";
    QList<Case> cases;
    const auto add = [&cases](const char *name) -> LoopbackHttpServer::Response & {
        cases.append(Case { name, LoopbackHttpServer::Response() });
        return cases.back().response;
    };
    add("normal answer").body = answer;
    add("endless body, fast").endless = true;
    LoopbackHttpServer::Response &bodyTrickle = add("endless body, trickle");
    bodyTrickle.endless = true;
    bodyTrickle.trickleMs = 20;
    add("endless head, fast").endlessHead = true;
    LoopbackHttpServer::Response &headTrickle = add("endless head, trickle");
    headTrickle.endlessHead = true;
    headTrickle.trickleMs = 20;
    add("accepts, says nothing").hang = true;

    std::printf("deadline %lld ms\n%-8s %-24s %9s %9s %10s %10s %5s %9s\n",
        static_cast<long long>(deadline.count()), "request", "answer", "turn ms", "took ms",
        "grew KiB", "cpu after", "open", "closed ms");
    for (const Case &c : cases) {
        const LoopbackHttpServer::Response response = c.response;
        const auto handler = [response](const auto &) { return response; };
        server.route(QStringLiteral("/api/version"), handler);
        server.route(QStringLiteral("/api/ping"), handler);
        bool updateRequired = false;
        const Figures g = measure(server, [&]() -> QCoro::Task<> {
            updateRequired = (co_await gate.checkForRequiredUpdate()).has_value();
        });
        std::printf("%-8s %-24s %9lld %9lld %10lld %8.0fms %5d %9lld%s\n", "version", c.name,
            g.longestTurnMs, g.tookMs, g.grewKiB, g.cpuAfterMs, g.stillOpen, g.closedMs,
            updateRequired ? "  (update required)" : "");
        const Figures p = measure(server, [&]() -> QCoro::Task<> { co_await ping.send("launch"); });
        std::printf("%-8s %-24s %9lld %9lld %10lld %8.0fms %5d %9lld\n", "ping", c.name,
            p.longestTurnMs, p.tookMs, p.grewKiB, p.cpuAfterMs, p.stillOpen, p.closedMs);
        std::fflush(stdout);
    }
    return 0;
}
