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

    static DownloadError unsupportedURL(const QString &url) { return {Kind::unsupportedURL, url}; }
    static DownloadError videoUnavailable(const QString &reason) { return {Kind::videoUnavailable, reason}; }
    static DownloadError invalidOutputPath(const QString &path) { return {Kind::invalidOutputPath, path}; }
    static DownloadError ytdlpError(const QString &stderrText) { return {Kind::ytdlpError, stderrText}; }
    static DownloadError networkFailure() { return {Kind::networkFailure, {}}; }
    static DownloadError rateLimited() { return {Kind::rateLimited, {}}; }
    static DownloadError diskSpaceExhausted() { return {Kind::diskSpaceExhausted, {}}; }
    static DownloadError timeout() { return {Kind::timeout, {}}; }

    Kind kind() const { return m_kind; }
    // The case's payload: url, reason, path or error output; empty for cases without one.
    const QString &payload() const { return m_payload; }

    QString description() const override;
    static QString ytdlpErrorMessage(const QString &stderrText);

    friend bool operator==(const DownloadError &a, const DownloadError &b)
    {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    DownloadError(Kind kind, const QString &payload) : m_kind(kind), m_payload(payload) {}

    Kind m_kind;
    QString m_payload;
};
