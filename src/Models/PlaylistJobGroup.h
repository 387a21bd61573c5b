#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// One submitted playlist; each of its entry jobs carries the group's id.
struct PlaylistJobGroup
{
    QUuid id;
    QString playlistURL;
    QString title;
    int totalCount = 0;
    int completedCount = 0;
    int failedCount = 0;

    friend bool operator==(const PlaylistJobGroup &, const PlaylistJobGroup &) = default;
};

Q_DECLARE_METATYPE(PlaylistJobGroup)
