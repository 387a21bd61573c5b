#pragma once

#include "Utilities/AppError.h"

class PlaylistError : public AppError
{
public:
    enum class Kind { enumerationFailed, emptyPlaylist, networkError };

    // The reason (yt-dlp's error text or the caller's own) is carried, never shown.
    static PlaylistError enumerationFailed(const QString &reason)
    {
        return { Kind::enumerationFailed, reason };
    }
    static PlaylistError emptyPlaylist() { return { Kind::emptyPlaylist, {} }; }
    static PlaylistError networkError() { return { Kind::networkError, {} }; }

    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }

    QString description() const override;

    friend bool operator==(const PlaylistError &a, const PlaylistError &b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason;
    }

private:
    PlaylistError(Kind kind, const QString &reason)
        : m_kind(kind)
        , m_reason(reason)
    {
    }

    Kind m_kind;
    QString m_reason;
};
