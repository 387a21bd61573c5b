#pragma once

#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>

// Answers that never end (fast, or a byte at a time so that a silence time-out never fires, or
// with a head that never ends) and a server that accepts and says nothing: columns "trickleMs",
// "inTheHead" and "silent", and the answer each row asks for after `body`.
namespace EndlessAnswers {

inline void addRows()
{
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<bool>("inTheHead");
    QTest::addColumn<bool>("silent");
    QTest::newRow("as fast as it is read") << 0 << false << false;
    QTest::newRow("a byte every 20 ms") << 20 << false << false;
    QTest::newRow("a head without end") << 0 << true << false;
    QTest::newRow("a head without end, a byte every 20 ms") << 20 << true << false;
    QTest::newRow("accepted, then nothing") << 0 << false << true;
}

inline LoopbackHttpServer::Response response(
    const QByteArray &body, int trickleMs, bool inTheHead, bool silent)
{
    LoopbackHttpServer::Response response;
    response.hang = silent;
    response.body = body;
    response.endless = !inTheHead && !silent;
    response.endlessHead = inTheHead;
    response.trickleMs = trickleMs;
    return response;
}

// While it runs, the longest gap between two turns of the event loop and the peak growth of
// resident memory.
class Watch
{
public:
    Watch()
        : m_before(TestSupport::residentBytes())
        , m_peak(m_before)
    {
        m_sinceLastTurn.start();
        QObject::connect(&m_sampler, &QTimer::timeout, [this] {
            m_peak = std::max(m_peak, TestSupport::residentBytes());
            m_longestTurn = std::max(m_longestTurn, m_sinceLastTurn.restart());
        });
        m_sampler.start(5);
    }

    void stop() { m_sampler.stop(); }
    qint64 longestTurnMs() const { return m_longestTurn; }
    qint64 grownBytes() const { return m_peak - m_before; }

private:
    QTimer m_sampler;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_before;
    qint64 m_peak;
    qint64 m_longestTurn = 0;
};

} // namespace EndlessAnswers
