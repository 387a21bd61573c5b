#include "Views/FileActions.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QUuid>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

// The file manager's D-Bus face, on a connection of its own so calls go through the bus daemon.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    enum class Behaviour { answer, fail, hang };

    struct Call
    {
        QStringList uris;
        QString startupId;
    };

    explicit FakeFileManager(Behaviour behaviour)
        : m_behaviour(behaviour)
        , m_connectionName(QStringLiteral("zelp-fake-file-manager-")
              + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    {
    }

    ~FakeFileManager() override
    {
        m_connection.unregisterService(serviceName);
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool start()
    {
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                   QDBusConnection::ExportScriptableSlots)
            && m_connection.registerService(serviceName);
    }

    QList<Call> calls() const { return m_calls; }

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId)
    {
        m_calls.append({ uris, startupId });
        if (m_behaviour == Behaviour::fail) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("Cannot show the items."));
        } else if (m_behaviour == Behaviour::hang) {
            setDelayedReply(true);
            m_unanswered.append(message());
        }
    }

private:
    Behaviour m_behaviour;
    QString m_connectionName;
    QDBusConnection m_connection;
    QList<Call> m_calls;
    QList<QDBusMessage> m_unanswered;
};

enum class Service { answering, failing, hanging, absent };

} // namespace

Q_DECLARE_METATYPE(Service)

class FileActionsDbusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void revealAsksTheFileManager_data();
    void revealAsksTheFileManager();
    void revealOpensTheFolderWhenNoFileManagerAnswers_data();
    void revealOpensTheFolderWhenNoFileManagerAnswers();
    void revealWithoutABusOpensTheFolder();
};

void FileActionsDbusTest::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("No session bus; these tests run inside dbus-run-session.");
    // A real file manager must never stand in for the fake, nor be started by the bus.
    if (bus.interface()->isServiceRegistered(serviceName))
        QSKIP("A file manager already runs on this bus; run inside dbus-run-session.");
    if (bus.interface()->activatableServiceNames().value().contains(serviceName))
        QSKIP("This bus would start a real file manager; run inside a bare dbus-run-session.");
}

void FileActionsDbusTest::revealAsksTheFileManager_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("uri");

    QTest::newRow("plain") << QStringLiteral("/home/user/Downloads/clip.mp4")
                           << QStringLiteral("file:///home/user/Downloads/clip.mp4");
    QTest::newRow("spaces and non-ASCII")
        << QStringLiteral("/home/user/Mes vidéos/Été — 1 #2.mp4")
        << QStringLiteral(
               "file:///home/user/Mes%20vid%C3%A9os/%C3%89t%C3%A9%20%E2%80%94%201%20%232.mp4");
}

void FileActionsDbusTest::revealAsksTheFileManager()
{
    QFETCH(QString, path);
    QFETCH(QString, uri);

    FakeFileManager fileManager(FakeFileManager::Behaviour::answer);
    QVERIFY(fileManager.start());
    QList<QUrl> opened;
    FileActions actions(
        QDBusConnection::sessionBus(), 2000ms, [&opened](const QUrl &url) { opened.append(url); });
    QSignalSpy handled(&actions, &FileActions::revealHandled);

    const QUrl file = QUrl::fromLocalFile(path);
    actions.revealFile(file);
    // The fake answers from this thread's event loop: a blocking call would time out instead.
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(handled.first().at(0).toUrl(), file);
    QCOMPARE(handled.first().at(1).toBool(), true);
    QCOMPARE(fileManager.calls().size(), 1);
    QCOMPARE(fileManager.calls().first().uris, QStringList { uri });
    QCOMPARE(fileManager.calls().first().startupId, QString());
    QVERIFY(opened.isEmpty());
}

void FileActionsDbusTest::revealOpensTheFolderWhenNoFileManagerAnswers_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("callsReceived");

    const QString path = QStringLiteral("/home/user/Downloads/clip.mp4");
    const QString folder = QStringLiteral("/home/user/Downloads");
    QTest::newRow("no file manager") << Service::absent << path << folder << 0;
    QTest::newRow("file manager fails") << Service::failing << path << folder << 1;
    QTest::newRow("file manager never answers") << Service::hanging << path << folder << 1;
    QTest::newRow("file at the root")
        << Service::absent << QStringLiteral("/clip.mp4") << QStringLiteral("/") << 0;
    QTest::newRow("folder with spaces")
        << Service::absent << QStringLiteral("/tmp/My Videos/a b.mp3")
        << QStringLiteral("/tmp/My Videos") << 0;
}

void FileActionsDbusTest::revealOpensTheFolderWhenNoFileManagerAnswers()
{
    QFETCH(Service, service);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(int, callsReceived);

    std::unique_ptr<FakeFileManager> fileManager;
    if (service != Service::absent) {
        fileManager = std::make_unique<FakeFileManager>(service == Service::failing
                ? FakeFileManager::Behaviour::fail
                : FakeFileManager::Behaviour::hang);
        QVERIFY(fileManager->start());
    }
    QList<QUrl> opened;
    FileActions actions(
        QDBusConnection::sessionBus(), 300ms, [&opened](const QUrl &url) { opened.append(url); });
    QSignalSpy handled(&actions, &FileActions::revealHandled);

    const QUrl file = QUrl::fromLocalFile(path);
    actions.revealFile(file);
    QVERIFY(opened.isEmpty()); // never decided before the bus has answered
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(handled.first().at(1).toBool(), false);
    QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(folder) });
    QCOMPARE(fileManager ? fileManager->calls().size() : 0, callsReceived);
}

void FileActionsDbusTest::revealWithoutABusOpensTheFolder()
{
    const QString name = QStringLiteral("zelp-no-bus");
    QList<QUrl> opened;
    FileActions actions(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zelp-no-bus"), name),
        300ms, [&opened](const QUrl &url) { opened.append(url); });
    actions.revealFile(QUrl::fromLocalFile(QStringLiteral("/srv/media/clip.mp4")));
    QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/srv/media")) });
    QDBusConnection::disconnectFromBus(name);
}

QTEST_MAIN(FileActionsDbusTest)
#include "tst_fileactions_dbus.moc"
