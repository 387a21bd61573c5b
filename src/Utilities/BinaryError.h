#pragma once

#include "Platform/PlatformProfile.h"
#include "Utilities/AppError.h"

class BinaryError : public AppError
{
public:
    enum class Kind {
        downloadFailed,
        updateFailed,
        executionFailed,
        binaryNotFound,
        permissionDenied
    };

    static BinaryError downloadFailed(const QString &reason)
    {
        return { Kind::downloadFailed, reason };
    }
    static BinaryError updateFailed(const QString &reason)
    {
        return { Kind::updateFailed, reason };
    }
    static BinaryError executionFailed(int exitCode, const QString &stderrText)
    {
        BinaryError e(Kind::executionFailed, stderrText);
        e.m_exitCode = exitCode;
        return e;
    }
    static BinaryError binaryNotFound() { return { Kind::binaryNotFound, {} }; }
    // applicationFolder: the folder that holds the tools, named by the Linux text.
    static BinaryError permissionDenied(
        const QString &applicationFolder = {}, Platform platform = PlatformProfile::current())
    {
        BinaryError e(Kind::permissionDenied, applicationFolder);
        e.m_platform = platform;
        return e;
    }

    Kind kind() const { return m_kind; }
    // The reason (downloadFailed, updateFailed), the error output (executionFailed) or the
    // application folder (permissionDenied).
    const QString &payload() const { return m_payload; }
    int exitCode() const { return m_exitCode; }

    QString description() const override;
    static QString executionFailureMessage(const QString &stderrText);

    friend bool operator==(const BinaryError &a, const BinaryError &b)
    {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload && a.m_exitCode == b.m_exitCode;
    }

private:
    BinaryError(Kind kind, const QString &payload)
        : m_kind(kind)
        , m_payload(payload)
    {
    }

    Kind m_kind;
    QString m_payload;
    int m_exitCode = 0;
    Platform m_platform = PlatformProfile::current();
};
