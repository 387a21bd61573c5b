#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The one application log. log() only queues the line; a background writer formats and appends
// it to <Library>/Logs/Zelp/zelp.log, in call order, so callers never wait for the disk. The file
// is only ever appended to: never truncated or rotated.
class Logger
{
public:
    enum class LogLevel { debug, info, warning, error };

    // Made on first use and kept for the life of the process; lines still queued when the
    // process exits are written before it ends.
    static Logger &shared();
    static QString levelText(LogLevel level);
    // "[yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] [file:line] function - message\n", where file is the
    // last path component of `file`.
    static QString formatLine(const QDateTime &time, LogLevel level, const QString &file,
        const QString &function, int line, const QString &message);
    // Characters of a message kept from its start, and as many from its end.
    static constexpr qsizetype keptHeadAndTail = 2048;
    // The message as the log keeps it: links without their password, and a message longer than
    // twice keptHeadAndTail (a child's whole output, say) cut to its start and its end around
    // a note of how many characters were left out.
    static QString safeMessage(const QString &message);

    void log(
        const QString &message, LogLevel level, const char *file, const char *function, int line);

    // The log file's path ("/dev/null" when the log folder could not be had).
    QString logFilePath() const { return m_logFilePath; }
    // Blocks until every line queued so far has been written. For tests.
    void flush();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

private:
    Logger();
    ~Logger() = delete;

    struct Entry
    {
        QString message;
        LogLevel level;
        QByteArray file;
        QByteArray function;
        int line;
    };

    void run();
    void write(const Entry &entry);
    void stop();

    QString m_logFilePath;
    int m_fd = -1;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_pending;
    bool m_writing = false;
    bool m_stopped = false; // exit has begun; the writer drains what is queued, then ends
    bool m_writerDone = false; // later lines are written by the caller
    std::thread m_writer;
};

// Log from the calling site; the file, function and line are the caller's own.
#define ZLOG(level, message)                                                                       \
    Logger::shared().log((message), Logger::LogLevel::level, __FILE__, __func__, __LINE__)
#define ZLOG_DEBUG(message) ZLOG(debug, message)
#define ZLOG_INFO(message) ZLOG(info, message)
#define ZLOG_WARNING(message) ZLOG(warning, message)
#define ZLOG_ERROR(message) ZLOG(error, message)
