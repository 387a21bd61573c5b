#include "Utilities/Logger.h"

#include "Utilities/FileSystemManager.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

Logger &Logger::shared()
{
    // Never destroyed: code that logs from static destructors or late threads must still find a
    // live logger. The exit handler drains the queue instead.
    static Logger *const instance = [] {
        auto *logger = new Logger;
        // Format one line first: statics that formatting sets up then outlive the exit handler,
        // which runs before everything made before it is destroyed.
        formatLine(
            QDateTime::currentDateTime(), LogLevel::info, QString(), QString(), 0, QString());
        std::atexit([] { Logger::shared().stop(); });
        return logger;
    }();
    return *instance;
}

QString Logger::levelText(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::info:
        return QStringLiteral("INFO");
    case LogLevel::warning:
        return QStringLiteral("WARNING");
    case LogLevel::error:
        return QStringLiteral("ERROR");
    }
    return QString();
}

QString Logger::formatLine(const QDateTime &time, LogLevel level, const QString &file,
    const QString &function, int line, const QString &message)
{
    QStringView fileName(file);
    while (fileName.size() > 1 && fileName.endsWith(QLatin1Char('/')))
        fileName.chop(1);
    if (const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
        slash >= 0 && fileName.size() > 1)
        fileName = fileName.mid(slash + 1);
    QString text;
    text.reserve(64 + fileName.size() + function.size() + message.size());
    text += QLatin1Char('[');
    // The C locale keeps ASCII digits whatever the user's language.
    text += QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    text += QStringLiteral("] [");
    text += levelText(level);
    text += QStringLiteral("] [");
    text += fileName;
    text += QLatin1Char(':');
    text += QString::number(line);
    text += QStringLiteral("] ");
    text += function;
    text += QStringLiteral(" - ");
    text += message;
    text += QLatin1Char('\n');
    return text;
}

namespace {

// Where a link's authority (user, password, host, port) ends: where Python's URL splitting,
// and so yt-dlp, ends it, and at white space, which no link holds.
bool endsAuthority(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace()
        || c.category() == QChar::Other_Control;
}

// Every "scheme://user:password@host" in the text loses ":password"; the user stays, as
// QUrl::RemovePassword writes a link.
QString withoutLinkPasswords(const QString &text)
{
    const QStringView all(text);
    QString result;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype separator = all.indexOf(u"://", from);
        if (separator < 0)
            break;
        const qsizetype start = separator + 3;
        qsizetype end = start;
        while (end < all.size() && !endsAuthority(all[end]))
            ++end;
        const QStringView authority = all.sliced(start, end - start);
        // The last '@' ends the user part, as the parsers do with a password that holds one.
        const qsizetype at = authority.lastIndexOf(u'@');
        const qsizetype colon = at < 0 ? -1 : authority.first(at).indexOf(u':');
        if (colon >= 0) {
            result.append(all.sliced(copied, start + colon - copied));
            copied = start + at;
        }
        from = end > start ? end : start;
    }
    if (copied == 0)
        return text;
    result.append(all.sliced(copied));
    return result;
}

} // namespace

QString Logger::safeMessage(const QString &message)
{
    // Passwords go first: a cut could leave part of one where no link shows around it.
    const QString text = withoutLinkPasswords(message);
    if (text.size() <= 2 * keptHeadAndTail)
        return text;
    qsizetype headEnd = keptHeadAndTail;
    if (text[headEnd - 1].isHighSurrogate())
        --headEnd;
    qsizetype tailStart = text.size() - keptHeadAndTail;
    if (text[tailStart].isLowSurrogate())
        ++tailStart;
    const QStringView all(text);
    QString cut = all.first(headEnd).toString();
    cut += QStringLiteral(" [... %1 characters left out ...] ").arg(tailStart - headEnd);
    cut += all.sliced(tailStart);
    return cut;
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

void Logger::log(
    const QString &message, LogLevel level, const char *file, const char *function, int line)
{
    if (m_fd < 0)
        return;
    // Made safe now, so a child's huge output is not kept in the queue either; copied now, so
    // the caller's texts need not outlive the call.
    Entry entry { safeMessage(message), level, QByteArray(file), QByteArray(function), line };
    std::unique_lock lock(m_mutex);
    if (m_writerDone) {
        // The process is exiting and the writer has ended; write in place so nothing is lost.
        write(entry);
        return;
    }
    m_pending.push_back(std::move(entry));
    lock.unlock();
    m_wake.notify_one();
}

void Logger::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(
        lock, [this] { return m_fd < 0 || m_writerDone || (m_pending.empty() && !m_writing); });
}

void Logger::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped || !m_writer.joinable())
            return;
        m_stopped = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void Logger::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopped || !m_pending.empty(); });
        if (m_pending.empty()) {
            m_writerDone = true;
            break;
        }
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
    const QByteArray bytes = formatLine(QDateTime::currentDateTime(), entry.level,
        QString::fromUtf8(entry.file), QString::fromUtf8(entry.function), entry.line, entry.message)
                                 .toUtf8();
    // A failed write (full disk, file gone) loses this line only.
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written
            = ::write(m_fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        offset += written;
    }
}
