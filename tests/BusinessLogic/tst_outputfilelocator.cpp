#include "BusinessLogic/OutputFileLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class OutputFileLocatorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_downloads;
    QString m_emptyFolder;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_downloads = m_dir->filePath("downloads");
        m_emptyFolder = m_dir->filePath("empty");
        QVERIFY(QDir().mkpath(m_downloads));
        QVERIFY(QDir().mkpath(m_emptyFolder));
    }

    void cleanup() { m_dir.reset(); }

    void newestMediaEntry_data()
    {
        QTest::addColumn<QList<OutputFileLocator::FolderEntry>>("listing");
        QTest::addColumn<std::optional<QString>>("newest");
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        const QDateTime t1 = t0.addSecs(1);
        using Entry = OutputFileLocator::FolderEntry;
        QTest::newRow("newer mp4 beats upper-case MKV") << QList<Entry> { { "/d/a.MKV", t0 },
            { "/d/b.mp4", t1 } } << std::optional<QString>("/d/b.mp4");
        QTest::newRow("MKV counts") << QList<Entry> { { "/d/a.MKV", t1 }, { "/d/b.mp4", t0 } }
                                    << std::optional<QString>("/d/a.MKV");
        QTest::newRow("other extensions never")
            << QList<Entry> { { "/d/a.mov", t1 }, { "/d/b.part", t1 }, { "/d/c.webm", t0 } }
            << std::optional<QString>("/d/c.webm");
        QTest::newRow("equal dates keep listing order")
            << QList<Entry> { { "/d/x.m4a", t0 }, { "/d/first.mp4", t1 }, { "/d/second.mp4", t1 } }
            << std::optional<QString>("/d/first.mp4");
        QTest::newRow("no date is the earliest") << QList<Entry> { { "/d/a.mp3", QDateTime() },
            { "/d/b.mp3", t0 } } << std::optional<QString>("/d/b.mp3");
        QTest::newRow("none") << QList<Entry> { { "/d/a.txt", t1 } } << std::optional<QString>();
    }

    void newestMediaEntry()
    {
        QFETCH(QList<OutputFileLocator::FolderEntry>, listing);
        QFETCH(std::optional<QString>, newest);
        QCOMPARE(OutputFileLocator::newestMediaEntry(listing), newest);
    }

    void newestMediaFileOnDisk()
    {
        touch(m_downloads + "/older.MKV");
        QTest::qSleep(30);
        touch(m_downloads + "/newer.mp4");
        touch(m_downloads + "/.hidden.mp4");
        touch(m_downloads + "/clip.mov");
        if (!QFileInfo(m_downloads + "/newer.mp4").birthTime().isValid())
            QSKIP("this file system keeps no creation dates");
        QTest::qSleep(30);
        touch(m_downloads + "/.later-hidden.mp4");
        QCOMPARE(OutputFileLocator::findNewestMediaFile(QUrl::fromLocalFile(m_downloads)),
            QUrl::fromLocalFile(m_downloads + "/newer.mp4"));
        QCOMPARE(
            OutputFileLocator::findNewestMediaFile(QUrl::fromLocalFile(m_dir->filePath("none"))),
            std::optional<QUrl>());
        QCOMPARE(OutputFileLocator::findNewestMediaFile(QUrl::fromLocalFile(m_emptyFolder)),
            std::optional<QUrl>());
    }
};

QTEST_GUILESS_MAIN(OutputFileLocatorTest)
#include "tst_outputfilelocator.moc"
