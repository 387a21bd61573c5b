#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString clientPath()
{
    return QStringLiteral(ZELP_TEST_PROGRAM_DIR "/single_instance_client");
}

} // namespace

// Real copies: the one under test runs in this process, the others are separate programs built
// from the same code.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyHandsOverAndExits()
    {
        QTemporaryDir folder;
        SingleInstance instance(folder.path());
        QCOMPARE(instance.start(), SingleInstance::Role::primary);
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);

        QProcess second;
        second.start(clientPath(), { folder.path() });
        QVERIFY(second.waitForStarted());
        // The second copy waits for our answer, which the event loop gives.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 10);
        QCOMPARE(activations.size(), 1);
    }

    void firstCopyElsewhereMakesThisOneSecondary()
    {
        QTemporaryDir folder;
        QProcess first;
        first.start(clientPath(), { folder.path() });
        QVERIFY(first.waitForReadyRead(10000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("primary"));

        // The first copy answers only from its event loop, which is blocked on its standard
        // input here: this copy finds the lock held and gets no answer.
        SingleInstance instance(folder.path());
        QCOMPARE(instance.start(300), SingleInstance::Role::unreachable);

        first.write("\n");
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);

        // Once the first copy has gone its lock and socket are taken over.
        SingleInstance next(folder.path());
        QCOMPARE(next.start(), SingleInstance::Role::primary);
    }

    void lockOfADeadCopyIsTakenOver()
    {
        QTemporaryDir folder;
        QProcess first;
        first.start(clientPath(), { folder.path() });
        QVERIFY(first.waitForReadyRead(10000));
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("zelp.lock"))));

        SingleInstance instance(folder.path());
        QCOMPARE(instance.start(), SingleInstance::Role::primary);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
