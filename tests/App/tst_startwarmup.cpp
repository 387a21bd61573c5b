#include "StartWarmUp.h"

#include <QFontDatabase>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// The worker borrows a connection name of the process-wide SQL registry and loads what the main
// thread then uses: whether it runs to its end or is stopped at once (a second start), it must
// leave the registry as it found it and the driver and fonts usable on the main thread.
class StartWarmUpTest : public QObject
{
    Q_OBJECT

private slots:
    void leavesTheMainThreadReady_data()
    {
        QTest::addColumn<bool>("stopAtOnce");
        QTest::newRow("runs to its end") << false;
        QTest::newRow("stopped at once") << true;
    }

    void leavesTheMainThreadReady()
    {
        QFETCH(bool, stopAtOnce);
        const QStringList before = QSqlDatabase::connectionNames();
        {
            std::jthread worker = StartWarmUp::start();
            if (stopAtOnce)
                worker.request_stop();
        }
        QCOMPARE(QSqlDatabase::connectionNames(), before);

        {
            QSqlDatabase database
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("main"));
            database.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(database.open());
            QSqlQuery query(database);
            QVERIFY(query.exec(QStringLiteral("SELECT 41 + 1")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 42);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("main"));
        QVERIFY(!QFontDatabase::families().isEmpty());
    }
};

QTEST_MAIN(StartWarmUpTest)
#include "tst_startwarmup.moc"
