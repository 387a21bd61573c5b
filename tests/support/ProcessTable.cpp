#include "ProcessTable.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::optional<ProcessTable::Process> readProcess(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/") + QString::number(pid);
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read after the last
    // ')'.
    const QByteArray stat = readProcFile(folder + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    ProcessTable::Process process;
    process.pid = pid;
    process.state = fields[0].at(0);
    process.parent = fields[1].toLongLong();
    for (const QByteArray &argument :
        readProcFile(folder + QStringLiteral("/cmdline")).split('\0')) {
        if (!argument.isEmpty())
            process.arguments.append(QString::fromLocal8Bit(argument));
    }
    return process;
}

} // namespace

namespace ProcessTable {

QList<Process> childrenOf(qint64 parent)
{
    QList<Process> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const auto process = readProcess(pid);
        if (process && process->parent == parent && process->state != 'Z')
            children.append(*process);
    }
    return children;
}

bool isAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    const auto process = readProcess(pid);
    return process && process->state != 'Z';
}

qint64 readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

} // namespace ProcessTable
