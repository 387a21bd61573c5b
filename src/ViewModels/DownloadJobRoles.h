#pragma once

#include <Qt>

// Item roles of the job list models.
namespace DownloadJobRoles {
enum Role {
    // The job snapshot (DownloadJobViewModel) of the row.
    JobRole = Qt::UserRole + 1,
    // The job's id (QUuid).
    IdRole,
    // The playlist group (PlaylistJobGroup) whose header stands before this row; invalid when the
    // row has no header.
    PlaylistHeaderRole,
};
} // namespace DownloadJobRoles
