#pragma once

#include "BusinessLogic/BinaryUpdater.h"
#include "BusinessLogic/GitHubAPIClient.h"

#include "LoopbackHttpServer.h"
#include "TaskRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// One tool-provisioning scene: private data and temporary folders, a loopback server playing
// the release API and the download hosts, and an updater wired to both.
class ToolFixture
{
public:
    ToolFixture()
        : m_savedData(qgetenv("XDG_DATA_HOME"))
        , m_savedTmp(qgetenv("TMPDIR"))
    {
        // Reachable by an unprivileged user too (see RunUnprivileged).
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        dataHome = root.filePath("data");
        tmp = root.filePath("tmp");
        QDir().mkpath(dataHome);
        QDir().mkpath(tmp);
        ::chmod(QFile::encodeName(tmp).constData(), 0777);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        server.start();

        options.gitHubAPIBase = server.url();
        options.ffmpegSource = server.url("/ffmpeg-builds/latest/");
        options.platform = Platform::Linux;
        options.machine = "x86_64";
        settings = std::make_unique<QSettings>(root.filePath("Zelp.conf"), QSettings::IniFormat);
        client = std::make_unique<GitHubAPIClient>(&network,
            GitHubAPIClient::latestReleaseEndpoint(server.url()), Platform::Linux, "x86_64");
        makeUpdater();
    }

    ~ToolFixture()
    {
        updater.reset();
        restore("XDG_DATA_HOME", m_savedData);
        restore("TMPDIR", m_savedTmp);
    }

    // Rebuilds the updater after a change of options or of XDG_DATA_HOME.
    void makeUpdater()
    {
        updater = std::make_unique<BinaryUpdater>(client.get(), &network, settings.get(), options);
    }

    QString appFolder() const { return dataHome + "/Zelp"; }

    // Whatever an operation left behind: files in the temporary folder, half-installed files
    // beside the tools.
    QStringList leftovers() const
    {
        QStringList found = QDir(tmp).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &name :
            QDir(appFolder())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (name.startsWith('.'))
                found.append("Zelp/" + name);
        }
        return found;
    }

    static QByteArray sha256(const QByteArray &data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }

    static bool writeFile(const QString &path, const QByteArray &data, int mode = 0755)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(data) != data.size())
            return false;
        file.close();
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    }

    static QByteArray script(const QString &body) { return ("#!/bin/sh\n" + body + "\n").toUtf8(); }

    // Runs a program with one argument and gives its standard output, or "(failed)".
    static QString runTool(const QString &program, const QString &argument)
    {
        QProcess process;
        process.start(program, { argument });
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return "(failed)";
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static int mode(const QString &path)
    {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return info.st_mode & 07777;
    }

    // The description of the error a task throws, or "(no error)".
    template <typename T> static QString failureOf(QCoro::Task<T> &&task)
    {
        try {
            TaskRunner::run(std::move(task));
        } catch (const AppError &error) {
            return error.description();
        }
        return "(no error)";
    }

    QTemporaryDir root;
    QString dataHome;
    QString tmp;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<GitHubAPIClient> client;
    BinaryUpdater::Options options;
    std::unique_ptr<BinaryUpdater> updater;

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QByteArray m_savedData;
    QByteArray m_savedTmp;
};

// Permission bits do not stop root. While this lives, a process running as root acts with the
// effective ids of "nobody", so a read-only folder is read-only for it too.
class RunUnprivileged
{
public:
    RunUnprivileged()
    {
        if (::geteuid() == 0)
            m_active = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~RunUnprivileged()
    {
        if (m_active) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
    RunUnprivileged(const RunUnprivileged &) = delete;
    RunUnprivileged &operator=(const RunUnprivileged &) = delete;

    // False when running as root without the right to change ids: permission tests then skip.
    bool permissionsApply() const { return m_active || ::geteuid() != 0; }

private:
    bool m_active = false;
};

// A full disk: a tmpfs of the given size ("1m") mounted over a folder while this lives. Mounting
// needs root (as in CI); where it is not allowed, mounted() is false and failure() says why.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, const QByteArray &size)
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + size + ",mode=0777";
        m_mounted = ::mount("zelp-test", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData())
            == 0;
        if (!m_mounted)
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString failure() const { return "cannot mount a small tmpfs here: " + m_failure; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_failure;
};

// A file size limit for the whole process while this lives: a write past it fails with EFBIG
// (SIGXFSZ is ignored meanwhile), as a write to a full disk fails with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = std::min(bytes, m_saved.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int) = SIG_DFL;
};
