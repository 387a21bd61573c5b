/*
 * Runs ffmpeg to build a DASH clip from two generated sources, then adds further manifests that
 * point at its segments. `make` must run first, since `copyManifest` copies the `<name>.mpd` it
 * writes.
 */
#include "DashClip.h"

#include <QFile>
#include <QProcess>

namespace DashClip {

bool make(
    const QString &ffmpeg, const QString &folder, const QString &name, int seconds, QString *error)
{
    const QString duration = QString::number(seconds);
    // Video comes only from the test-pattern input and audio only from the sine input. `-y`
    // overwrites an earlier clip.
    const QStringList arguments { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=640x360:rate=25:duration=") + duration, QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=") + duration, QStringLiteral("-map"),
        QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
        QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
        QStringLiteral("64k"), QStringLiteral("-f"), QStringLiteral("dash"),
        QStringLiteral("-seg_duration"), QStringLiteral("1"),
        folder + QLatin1Char('/') + name + QStringLiteral(".mpd") };
    // Fixture building only: no download is under way yet, so waiting here holds nothing up.
    QProcess process;
    process.start(ffmpeg, arguments);
    // Fails on a sixty-second timeout, on a start failure, on a crash or on a nonzero exit code.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // `error` may be null; otherwise it gets stderr followed by QProcess's own message.
    if (!ok && error)
        *error = QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
    return ok;
}

bool copyManifest(const QString &folder, const QString &name, const QStringList &copies)
{
    const QString source = folder + QLatin1Char('/') + name + QStringLiteral(".mpd");
    for (const QString &copy : copies) {
        // QFile::copy will not overwrite, so an existing copy makes this fail. Copies made before
        // the failure stay; an empty list gives true.
        if (!QFile::copy(source, folder + QLatin1Char('/') + copy + QStringLiteral(".mpd")))
            return false;
    }
    return true;
}

} // namespace DashClip
