#include "Utilities/Logger.h"

#include "Utilities/FileSystemManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

Logger &Logger::shared()
{
    static Logger instance;
    return instance;
}

QString Logger::levelText(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("DEBUG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::error: return QStringLiteral("ERROR");
    }
    return QString();
}

Logger::Logger()
{
    QString folder;
    try {
        folder = FileSystemManager::logsDirectory();
    } catch (...) {
        std::fputs("Failed to initialize logger: could not access logs directory\n", stdout);
        std::fflush(stdout);
        m_logFilePath = QStringLiteral("/dev/null");
        return;
    }
    m_logFilePath = folder + QStringLiteral("/zelp.log");
    // O_APPEND: every line lands at the end, after what earlier runs wrote.
    m_fd = ::open(QFile::encodeName(m_logFilePath).constData(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd >= 0)
        m_writer = std::thread([this] { run(); });
}

Logger::~Logger()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Logger::log(const QString &message, LogLevel level, const char *file, const char *function,
                 int line)
{
    if (m_fd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Entry{message, level, file, function, line});
    }
    m_wake.notify_one();
}

void Logger::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return (m_pending.empty() && !m_writing) || m_fd < 0 || !m_writer.joinable(); });
}

void Logger::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty() && m_stopping)
            break;
        std::deque<Entry> batch;
        batch.swap(m_pending);
        m_writing = true;
        lock.unlock();
        for (const Entry &entry : batch)
            write(entry);
        lock.lock();
        m_writing = false;
        if (m_pending.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

void Logger::write(const Entry &entry)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString fileName = QFileInfo(QString::fromUtf8(entry.file)).fileName();
    const QString text = QLatin1Char('[') + time + QStringLiteral("] [") + levelText(entry.level)
        + QStringLiteral("] [") + fileName + QLatin1Char(':') + QString::number(entry.line)
        + QStringLiteral("] ") + QString::fromUtf8(entry.function) + QStringLiteral(" - ")
        + entry.message + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    // A failed write (full disk, file gone) loses this line only.
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(m_fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (written <= 0)
            break;
        offset += written;
    }
}
