#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The one application log. log() only queues the line; a background writer formats and appends
// it to <Library>/Logs/Zelp/zelp.log, in call order, so callers never wait for the disk.
class Logger
{
public:
    enum class LogLevel { debug, info, warning, error };

    static Logger &shared();
    static QString levelText(LogLevel level);

    void log(const QString &message, LogLevel level, const char *file, const char *function, int line);

    // The log file's path ("/dev/null" when the log folder could not be had).
    QString logFilePath() const { return m_logFilePath; }
    // Blocks until every line queued so far has been written. For tests and shut-down.
    void flush();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;
    ~Logger();

private:
    Logger();

    struct Entry
    {
        QString message;
        LogLevel level;
        const char *file;
        const char *function;
        int line;
    };

    void run();
    void write(const Entry &entry);

    QString m_logFilePath;
    int m_fd = -1;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

// Log from the calling site; the file, function and line are the caller's own.
#define ZLOG(level, message) \
    Logger::shared().log((message), Logger::LogLevel::level, __FILE__, __func__, __LINE__)
#define ZLOG_DEBUG(message) ZLOG(debug, message)
#define ZLOG_INFO(message) ZLOG(info, message)
#define ZLOG_WARNING(message) ZLOG(warning, message)
#define ZLOG_ERROR(message) ZLOG(error, message)
