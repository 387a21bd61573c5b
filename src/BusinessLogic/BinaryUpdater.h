#pragma once

#include "BusinessLogic/GitHubAPIClient.h"
#include "BusinessLogic/ToolSources.h"
#include "BusinessLogic/UpdateInfo.h"
#include "Platform/PlatformProfile.h"
#include "Services/Endpoints.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class ChildProcess;
class QNetworkAccessManager;
class QSettings;

// Owns the application's copies of yt-dlp, ffmpeg and Deno in <Application Support>/Zelp:
// installs yt-dlp when missing, reports and updates its version, and finds or installs ffmpeg
// and Deno. No downloaded tool is installed unless its published SHA-256 digest matches, and an
// installed tool is only ever replaced by an atomic rename.
class BinaryUpdater : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl gitHubAPIBase; // for the Deno release request
        QUrl ffmpegSource; // Linux: the release folder of the FFmpeg builds
        QStringList ffmpegSystemPaths; // system copies, searched in this order
        QStringList denoSystemPaths;
        Platform platform = PlatformProfile::current();
        QString machine = PlatformProfile::machineName();
        std::chrono::milliseconds requestTimeout = GitHubAPIClient::defaultTimeout;
        std::chrono::milliseconds downloadIdleTimeout { 60000 };
        // How long `yt-dlp --version` may take before the query fails and its child is killed.
        std::chrono::milliseconds versionQueryTimeout { 30000 };

        // The product's values: the endpoints given, the system folders of this platform.
        static Options standard(const Endpoints &endpoints);
    };

    // A finished download in the system's temporary folder; the caller owns the file.
    struct DownloadedFile
    {
        QString path;
        QByteArray sha256; // lower-case hexadecimal
        qint64 size = 0;
    };

    // githubAPI, network and settings must outlive the updater. settings receives
    // "com.zelp.ytdlpVersion" after each successful update.
    BinaryUpdater(GitHubAPIClient *githubAPI, QNetworkAccessManager *network, QSettings *settings,
        Options options, QObject *parent = nullptr);
    // Ends running version queries as stopVersionQueries() does.
    ~BinaryUpdater() override;

    // When checkForUpdates() last succeeded; none until then (held in memory only).
    std::optional<QDateTime> lastUpdateCheck() const { return m_lastUpdateCheck; }

    QString binaryPath() const { return m_binaryPath; }
    QString ffmpegPath() const;
    QString denoPath() const;

    // Each throws BinaryError unless noted. A download that does not fit on the disk throws
    // SystemError instead, unwrapped, so its text is not buried in download advice.
    QCoro::Task<QString> ensureBinaryExists();
    // Throws executionFailed when yt-dlp has not answered within Options::versionQueryTimeout;
    // its child's process group is killed then.
    QCoro::Task<QString> getCurrentVersion();
    // Kills the children of running version queries and ends the queries at once (they throw
    // executionFailed): for quitting, so that no query stays suspended with its child.
    void stopVersionQueries();
    // None when the installed version equals the latest release's. Throws BinaryError or APIError.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates();
    QCoro::Task<void> updateBinary(UpdateInfo info);
    QCoro::Task<DownloadedFile> downloadBinary(QUrl url);

    // Return the path of the copy to use. Throw BinaryError, or the system's failure as
    // SystemError / FileSystemError.
    QCoro::Task<QString> ensureFFmpegExists();
    QCoro::Task<QString> ensureDenoExists();

private:
    struct ToolDownload
    {
        QString toolName;
        QUrl archiveURL;
        QString archiveName;
        QUrl digestURL;
        bool digestIsList = false; // a sha256sum list with a line per file, else one digest
        ToolSources::ArchiveLayout layout = ToolSources::ArchiveLayout::topLevel;
        QString destination;
        QString downloadFailedReason;
        QString notFoundReason;
    };

    QString applicationFolder() const;
    QCoro::Task<bool> publishedDigestMatches(
        QUrl digestURL, QString fileName, bool digestIsList, QByteArray actual);
    QCoro::Task<void> downloadAndInstallTool(ToolDownload job);
    QCoro::Task<void> downloadAndInstallToolSteps(ToolDownload job, QStringList *leftovers);

    GitHubAPIClient *m_githubAPI;
    QNetworkAccessManager *m_network;
    QSettings *m_settings;
    Options m_options;
    QString m_binaryPath;
    std::optional<QDateTime> m_lastUpdateCheck;
    QSet<ChildProcess *> m_versionQueries;
};
