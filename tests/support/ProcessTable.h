#pragma once

#include <QList>
#include <QStringList>

// The processes of this machine as /proc shows them, for tests that count or watch children.
namespace ProcessTable {

struct Process
{
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?'; // as /proc/<pid>/stat gives it; 'Z' for a zombie
    QStringList arguments; // the command line, program first
};

// The living (not zombie) children of a process.
QList<Process> childrenOf(qint64 parent);
// Whether the process exists and is not a zombie.
bool isAlive(qint64 pid);
// The id written in a file (as the fake yt-dlp's "pid" command writes it); 0 when there is none.
qint64 readPid(const QString &path);

} // namespace ProcessTable
