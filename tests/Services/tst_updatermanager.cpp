/*
 * Tests that UpdaterManager starts its UpdaterController and then copies the controller's
 * canCheckForUpdates answer once, at construction. RecordingController logs each call into a list
 * the test owns, so the order start then canCheck can be compared. The default constructor is
 * expected to use LinuxUpdaterController and to report that it cannot check.
 */
#include "Services/LinuxUpdaterController.h"
#include "Services/UpdaterManager.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Records what the manager asks of it, in order.
class RecordingController final : public UpdaterController
{
public:
    // calls points to a list owned by the test, which must outlive the controller the manager
    // holds.
    RecordingController(bool answer, QStringList *calls)
        : answer(answer)
        , calls(calls)
    {
    }
    void startUpdater() override { calls->append(QStringLiteral("start")); }
    bool canCheckForUpdates() const override
    {
        // The method is const yet still records the call through the pointer, because the list is
        // not part of the object.
        calls->append(QStringLiteral("canCheck"));
        return answer;
    }

    // Public so that the test can change the answer after the manager is built.
    bool answer;
    QStringList *calls;
};

} // namespace

class UpdaterManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void standardManagerPublishesThatItCannotCheck()
    {
        const UpdaterManager manager;
        QVERIFY(dynamic_cast<const LinuxUpdaterController *>(&manager.updaterController()));
        QCOMPARE(manager.canCheckForUpdates(), false);
        // The property of that name must agree with the getter.
        QCOMPARE(manager.property("canCheckForUpdates"), QVariant(false));
    }

    void startsTheUpdaterThenCopiesItsAnswerOnce_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("can check") << true;
        QTest::newRow("cannot check") << false;
    }

    void startsTheUpdaterThenCopiesItsAnswerOnce()
    {
        QFETCH(bool, answer);
        QStringList calls;
        auto controller = std::make_unique<RecordingController>(answer, &calls);
        // This pointer stays valid after the move because the manager keeps the controller for its
        // own lifetime.
        RecordingController *const recording = controller.get();

        const UpdaterManager manager(std::move(controller));
        QCOMPARE(calls, QStringList({ "start", "canCheck" }));
        QCOMPARE(&manager.updaterController(), recording);
        QCOMPARE(manager.property("canCheckForUpdates"), QVariant(answer));

        // Later changes of the updater are not followed.
        QSignalSpy changes(&manager, &UpdaterManager::canCheckForUpdatesChanged);
        // Changing the answer afterwards changes nothing: there is no second query, no change
        // signal, and the first value stays.
        recording->answer = !answer;
        QCoreApplication::processEvents();
        QCOMPARE(manager.canCheckForUpdates(), answer);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(calls.size(), 2);
    }
};

QTEST_GUILESS_MAIN(UpdaterManagerTest)
#include "tst_updatermanager.moc"
