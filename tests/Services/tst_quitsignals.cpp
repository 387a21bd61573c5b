#include "Services/QuitSignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

void (*currentHandler(int signalNumber))(int)
{
    struct sigaction action
    {
    };
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

} // namespace

class QuitSignalsTest : public QObject
{
    Q_OBJECT
private slots:
    // Each signal reaches the event loop as a request to quit, instead of ending the process.
    void signalsReachTheEventLoop()
    {
        QuitSignals quitSignals;
        QVERIFY(quitSignals.isActive());
        QSignalSpy received(&quitSignals, &QuitSignals::received);
        for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
            QCOMPARE(::raise(signalNumber), 0);
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received[0][0].toInt(), SIGTERM);
        QCOMPARE(received[1][0].toInt(), SIGINT);
        QCOMPARE(received[2][0].toInt(), SIGHUP);
    }

    // A signal the process ignores (SIGHUP under nohup) stays ignored; the former handling of
    // every signal comes back when the instance goes; only one instance listens at a time.
    void formerHandlingIsKept()
    {
        const auto formerTerm = currentHandler(SIGTERM);
        ::signal(SIGHUP, SIG_IGN);
        {
            QuitSignals quitSignals;
            QuitSignals second;
            QVERIFY(quitSignals.isActive());
            QVERIFY(!second.isActive());
            QVERIFY(currentHandler(SIGHUP) == SIG_IGN);
            QVERIFY(currentHandler(SIGTERM) != formerTerm);
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            QCOMPARE(::raise(SIGHUP), 0);
            QTest::qWait(50);
            QCOMPARE(received.size(), 0);
        }
        QVERIFY(currentHandler(SIGTERM) == formerTerm);
        QVERIFY(currentHandler(SIGHUP) == SIG_IGN);
        ::signal(SIGHUP, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(QuitSignalsTest)
#include "tst_quitsignals.moc"
