/*
 * Checks the ordered lists of places searched for ffmpeg and Deno: the given application folder
 * first, then fixed system folders.
 */
#include "BusinessLogic/ToolLocator.h"

#include <QtTest>

class ToolLocatorTest : public QObject
{
    Q_OBJECT

private slots:
    void toolSearchOrder()
    {
        QCOMPARE(ToolLocator::ffmpegCandidates("/app"),
            QStringList({ "/app/ffmpeg", "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg",
                "/usr/bin/ffmpeg" }));
        // Deno's last place is under the home folder passed as the second argument, here /home/u.
        QCOMPARE(ToolLocator::denoCandidates("/app", "/home/u"),
            QStringList({ "/app/deno", "/opt/homebrew/bin/deno", "/usr/local/bin/deno",
                "/home/u/.deno/bin/deno" }));
        // Without an application folder only the system places remain.
        QCOMPARE(ToolLocator::ffmpegCandidates(QString()).first(), "/opt/homebrew/bin/ffmpeg");
    }
};

QTEST_GUILESS_MAIN(ToolLocatorTest)
#include "tst_toollocator.moc"
