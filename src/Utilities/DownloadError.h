#pragma once

#include "Utilities/AppError.h"

class DownloadError : public AppError
{
public:
    enum class Kind {
        unsupportedURL,
        videoUnavailable,
        invalidOutputPath,
        ytdlpError,
        networkFailure,
        rateLimited,
        diskSpaceExhausted,
        timeout,
        // Failures that the run itself, not yt-dlp's words, tells apart; each names its cause.
        folderNotWritable,
        folderUnavailable,
        fileNotMoved,
        incompleteStream,
        noFileProduced,
    };

    static DownloadError unsupportedURL(const QString &url)
    {
        return { Kind::unsupportedURL, url };
    }
    static DownloadError videoUnavailable(const QString &reason)
    {
        return { Kind::videoUnavailable, reason };
    }
    static DownloadError invalidOutputPath(const QString &path)
    {
        return { Kind::invalidOutputPath, path };
    }
    static DownloadError ytdlpError(const QString &stderrText)
    {
        return { Kind::ytdlpError, stderrText };
    }
    static DownloadError networkFailure() { return { Kind::networkFailure, {} }; }
    static DownloadError rateLimited() { return { Kind::rateLimited, {} }; }
    static DownloadError diskSpaceExhausted() { return { Kind::diskSpaceExhausted, {} }; }
    static DownloadError timeout() { return { Kind::timeout, {} }; }
    // folder: the download folder; reason: the system's words for what went wrong.
    static DownloadError folderNotWritable(const QString &folder, const QString &reason)
    {
        return { Kind::folderNotWritable, folder, reason };
    }
    static DownloadError folderUnavailable(const QString &folder, const QString &reason)
    {
        return { Kind::folderUnavailable, folder, reason };
    }
    static DownloadError fileNotMoved(const QString &folder, const QString &reason)
    {
        return { Kind::fileNotMoved, folder, reason };
    }
    static DownloadError incompleteStream() { return { Kind::incompleteStream, {} }; }
    static DownloadError noFileProduced() { return { Kind::noFileProduced, {} }; }

    Kind kind() const { return m_kind; }
    // The case's payload: url, reason, path or error output; empty for cases without one.
    const QString &payload() const { return m_payload; }
    // The system's reason of the folder and file cases; empty for the others.
    const QString &systemReason() const { return m_systemReason; }

    // Whether the text names what went wrong for certain (a full disk, the folder, the stream),
    // so that it is the one the user sees, not one guessed again from yt-dlp's words.
    bool namesItsCause() const;

    // yt-dlp's own error output that the error was read from, for a finer user text than the
    // case's; empty when there was none. Not part of the value: equal errors may differ here.
    const QString &errorOutput() const { return m_errorOutput; }
    DownloadError withErrorOutput(const QString &errorOutput) const
    {
        DownloadError error = *this;
        error.m_errorOutput = errorOutput;
        return error;
    }

    QString description() const override;
    static QString ytdlpErrorMessage(const QString &stderrText);

    friend bool operator==(const DownloadError &a, const DownloadError &b)
    {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload
            && a.m_systemReason == b.m_systemReason;
    }

private:
    DownloadError(Kind kind, const QString &payload, const QString &systemReason = QString())
        : m_kind(kind)
        , m_payload(payload)
        , m_systemReason(systemReason)
    {
    }

    Kind m_kind;
    QString m_payload;
    QString m_systemReason;
    QString m_errorOutput;
};
