// libarchive is loaded when the first archive is unpacked, not when the program starts; a
// libarchive that cannot be loaded fails the unpacking with the loader's reason.

#include "BusinessLogic/ArchiveExtractor.h"
#include "TestArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

namespace {

bool isLoaded(const char *libraryFileName)
{
    void *library = ::dlopen(libraryFileName, RTLD_NOW | RTLD_NOLOAD);
    if (library)
        ::dlclose(library);
    return library != nullptr;
}

} // namespace

class TestArchiveExtractor : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: nothing in this process has unpacked or written an archive yet.
    void libarchiveIsNotLoadedBeforeFirstUse() { QVERIFY(!isLoaded("libarchive.so.13")); }

    void loadingTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QString>("reason"); // empty: the archive is unpacked

        QTest::newRow("missing library")
            << QByteArray("libarchive-missing.so.13")
            << "Could not load libarchive: libarchive-missing.so.13: cannot open shared object "
               "file: No such file or directory";
        // A library that loads but has none of libarchive's functions.
        QTest::newRow("library without the functions")
            << QByteArray("libc.so.6") << "undefined symbol: archive_read_new";
        QTest::newRow("libarchive") << QByteArray("libarchive.so.13") << QString();
    }
    void loadingTheLibrary()
    {
        QFETCH(QByteArray, library);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const QString archive = root.filePath("tool.zip");
        QVERIFY(TestArchive::write(archive, TestArchive::Format::zip,
            { TestArchive::Entry::file("tool/run", "#!/bin/sh\n") }));
        const QString target = root.filePath("target");
        QVERIFY(QDir().mkpath(target));

        // Twice: the outcome of the first load is kept and must not turn into a crash or a success.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const std::optional<ArchiveExtractor::Failure> failure
                = ArchiveExtractor::extractWithLibrary(library.constData(), archive, target);
            if (reason.isEmpty()) {
                QVERIFY2(!failure, qPrintable(failure ? failure->text : QString()));
                QFile unpacked(target + "/tool/run");
                QVERIFY(unpacked.open(QIODevice::ReadOnly));
                QCOMPARE(unpacked.readAll(), QByteArray("#!/bin/sh\n"));
                QVERIFY(QDir(target).removeRecursively() && QDir().mkpath(target));
            } else {
                QVERIFY(failure);
                QVERIFY2(failure->text.startsWith("Could not load libarchive: "),
                    qPrintable(failure->text));
                QVERIFY2(failure->text.contains(reason), qPrintable(failure->text));
                QCOMPARE(failure->systemError, 0);
                QVERIFY(QDir(target).isEmpty());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
