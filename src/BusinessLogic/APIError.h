/*
 * Describes a release API failure as a kind plus the fields that kind uses: a payload text, an
 * HTTP status code or a platform. The constructor is private, so values come only from the static
 * factories. Each factory sets just the fields of its kind, and the rest keep their defaults: an
 * empty payload, status 0 and the current platform.
 */
#pragma once

#include "Platform/PlatformProfile.h"
#include "Utilities/AppError.h"

// Failures of the release API client.
class APIError : public AppError
{
public:
    enum class Kind {
        networkError,
        httpError,
        jsonParsingError,
        invalidURL,
        noAssetFound,
        timeoutError
    };

    static APIError networkError(const QString &underlying)
    {
        return { Kind::networkError, underlying };
    }
    // Example: httpError(404, message) gives the kind httpError, status 404 and the message as
    // payload.
    static APIError httpError(int statusCode, const QString &message)
    {
        APIError e(Kind::httpError, message);
        e.m_statusCode = statusCode;
        return e;
    }
    static APIError jsonParsingError(const QString &underlying)
    {
        return { Kind::jsonParsingError, underlying };
    }
    static APIError invalidURL() { return { Kind::invalidURL, {} }; }
    // The default argument is evaluated at each call, so it reflects the platform the process runs
    // on.
    static APIError noAssetFound(Platform platform = PlatformProfile::current())
    {
        APIError e(Kind::noAssetFound, {});
        e.m_platform = platform;
        return e;
    }
    static APIError timeoutError() { return { Kind::timeoutError, {} }; }

    Kind kind() const { return m_kind; }
    // The underlying error's text (networkError, jsonParsingError) or the message (httpError).
    const QString &payload() const { return m_payload; }
    int statusCode() const { return m_statusCode; }

    QString description() const override;

    // The standard reason phrase of an HTTP status code ("Not Found" for 404).
    static QString standardReasonPhrase(int statusCode);

private:
    APIError(Kind kind, const QString &payload)
        : m_kind(kind)
        , m_payload(payload)
    {
    }

    Kind m_kind;
    QString m_payload;
    int m_statusCode = 0;
    // This initializer runs for every kind, so errors other than noAssetFound also carry the
    // current platform.
    Platform m_platform = PlatformProfile::current();
};
