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

    Kind kind() const { return m_kind; }
    // The case's payload: url, reason, path or error output; empty for cases without one.
    const QString &payload() const { return m_payload; }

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
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    DownloadError(Kind kind, const QString &payload)
        : m_kind(kind)
        , m_payload(payload)
    {
    }

    Kind m_kind;
    QString m_payload;
    QString m_errorOutput;
};
