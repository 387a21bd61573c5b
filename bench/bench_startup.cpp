// Start-up of the application: from starting the process until its window has painted for the
// first time, and the resident memory once it has started, with an empty history and with
// 100,000 history records. Each run is a fresh process that builds the application exactly as
// the program does (the same services, the same window and screens), offline and on Qt's
// offscreen platform, in a home folder of its own.
//
// Usage: bench_startup [runs]   (default 5; medians)
//        bench_startup --child   (one run; prints its figures; used by the harness)

#include "AppDelegate.h"
#include "Services/DownloadHistoryStore.h"
#include "StartWarmUp.h"
#include "ViewModels/HistoryViewModel.h"
#include "Views/AppWindow.h"
#include "Views/FirstFrame.h"
#include "ZelpApp.h"
#include "ZelpScene.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Notes the moment the window's first paint is done.
class FirstPaint : public QObject
{
public:
    qint64 at = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at == 0)
            QTimer::singleShot(0, this, [this] {
                if (at == 0)
                    at = monotonicNanoseconds();
            });
        return QObject::eventFilter(watched, event);
    }
};

int child(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const std::jthread warmUp = StartWarmUp::start();
    QCoreApplication::setApplicationName(QStringLiteral("Zelp"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelp"));

    ZelpApp zelp;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &zelp,
        [&zelp] { zelp.appDelegate().applicationWillTerminate(); });
    ZelpScene scene(zelp);
    FirstPaint firstPaint;
    scene.window().installEventFilter(&firstPaint);
    scene.content().installEventFilter(&firstPaint);
    scene.window().show();
    FirstFrame::whenShown(
        &scene.window(), &zelp, [&zelp] { zelp.appDelegate().applicationDidFinishLaunching(); });

    // The launch tasks run (offline, so they end quickly); then the figures.
    qint64 started = 0;
    qint64 listed = 0;
    QTimer::singleShot(1500, &app, [&] {
        started = residentKilobytes();
        zelp.historyViewModel()->loadHistory();
        listed = residentKilobytes();
        QCoreApplication::quit();
    });
    app.exec();
    QTextStream(stdout) << "paint " << firstPaint.at << " rss " << started << " listed " << listed
                        << " records " << zelp.historyViewModel()->historyItems().size() << "\n";
    return 0;
}

struct Run
{
    double startupMs = -1;
    qint64 rssKB = -1;
    qint64 listedKB = -1;
    qint64 records = -1;
};

Run runOnce(const QString &program, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *variable :
        { "ZELP_GITHUB_API_URL", "ZELP_FFMPEG_URL", "ZELP_OEMBED_URL", "ZELP_THUMBNAIL_URL" })
        environment.insert(QString::fromLatin1(variable), QStringLiteral("http://127.0.0.1:9/"));
    environment.remove(QStringLiteral("ZELP_SERVER_URL"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 before = monotonicNanoseconds();
    process.start(program, { QStringLiteral("--child") });
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    const QStringList fields
        = QString::fromUtf8(process.readAllStandardOutput()).simplified().split(' ');
    if (fields.size() < 8)
        return run;
    run.startupMs = double(fields.at(1).toLongLong() - before) / 1e6;
    run.rssKB = fields.at(3).toLongLong();
    run.listedKB = fields.at(5).toLongLong();
    run.records = fields.at(7).toLongLong();
    return run;
}

bool makeHome(const QString &home, int records)
{
    const QString appFolder = home + QStringLiteral("/.local/share/Zelp");
    if (!QDir().mkpath(appFolder) || !QDir().mkpath(home + QStringLiteral("/runtime")))
        return false;
    QFile::setPermissions(
        home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A yt-dlp, so the launch check finds one and downloads nothing.
    QFile tool(appFolder + QStringLiteral("/yt-dlp"));
    if (!tool.open(QIODevice::WriteOnly) || tool.write("#!/bin/sh\nexit 0\n") < 0)
        return false;
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    QDir().mkpath(home + QStringLiteral("/.config/Zelp"));
    QFile settings(home + QStringLiteral("/.config/Zelp/Zelp.conf"));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write("[General]\ncom.zelp.hasCompletedOnboarding=true\n") < 0)
        return false;
    settings.close();

    const QString history = appFolder + QStringLiteral("/history.sqlite");
    {
        DownloadHistoryStore store(history); // the schema
    }
    if (records == 0)
        return true;
    bool ok = false;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(history);
        if (db.open()) {
            db.transaction();
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(
                "INSERT INTO download_history (id, url, title, quality, format, outputPath, "
                "status, errorMessage, createdAt, completedAt) VALUES (?,?,?,?,?,?,?,?,?,?)"));
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            ok = true;
            for (int i = 0; i < records && ok; ++i) {
                insert.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
                insert.addBindValue(QStringLiteral("https://www.youtube.com/watch?v=%1").arg(i));
                insert.addBindValue(
                    QStringLiteral("A video with a title of ordinary length %1").arg(i));
                insert.addBindValue(QStringLiteral("720p"));
                insert.addBindValue(i % 3 ? QStringLiteral("MP4") : QStringLiteral("MP3"));
                insert.addBindValue(
                    QStringLiteral("/home/someone/Downloads/video-%1_720p.mp4").arg(i));
                insert.addBindValue(QStringLiteral("completed"));
                insert.addBindValue(QVariant());
                insert.addBindValue(now - i);
                insert.addBindValue(now - i + 30);
                ok = insert.exec();
            }
            ok = ok && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? T() : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir folder;
    for (const int records : { 0, 100000 }) {
        const QString home = folder.filePath(QStringLiteral("home-%1").arg(records));
        if (!makeHome(home, records)) {
            std::fprintf(stderr, "could not prepare the home with %d records\n", records);
            return 1;
        }
        runOnce(QCoreApplication::applicationFilePath(), home); // warm-up: caches, fonts
        QList<double> startup;
        QList<qint64> rss;
        QList<qint64> listed;
        qint64 seen = -1;
        for (int i = 0; i < runs; ++i) {
            const Run run = runOnce(QCoreApplication::applicationFilePath(), home);
            if (run.startupMs < 0) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            startup << run.startupMs;
            rss << run.rssKB;
            listed << run.listedKB;
            seen = run.records;
        }
        std::printf("history of %6d records: first painted window %.0f ms (median of %d; "
                    "min %.0f, max %.0f); resident after start-up %.1f MB; after reading the "
                    "history list (%lld records) %.1f MB\n",
            records, median(startup), runs, *std::min_element(startup.begin(), startup.end()),
            *std::max_element(startup.begin(), startup.end()), median(rss) / 1024.0, seen,
            median(listed) / 1024.0);
    }
    return 0;
}
