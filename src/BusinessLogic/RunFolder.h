#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The private folder of one download run: hidden, inside the download folder (the same file
// system, so the finished files leave it by a rename). yt-dlp writes everything of the run there,
// so what the run wrote is exactly what the folder holds: a run that does not finish removes the
// folder and nothing else.
//
// While the run lasts it holds a lock on its folder, which the kernel lets go of when the process
// ends, however it ends: a folder whose lock can be taken belongs to a process that has gone, and
// removeAbandoned() removes it.
class RunFolder
{
public:
    // ".zelp-run-" and then an id.
    static QString namePrefix();

    // Makes a new run folder in downloadFolder (and downloadFolder itself when it is missing) and
    // locks it. When the folder cannot be made, path() still names it and isValid() is false:
    // yt-dlp, told to write there, then fails with its own words for the reason.
    static std::shared_ptr<RunFolder> create(const QString &downloadFolder);

    // Removes the run folders in downloadFolder that no process holds: those a killed process
    // left. A run folder that is a symbolic link or not a folder is left alone. Answers the paths
    // removed.
    static QStringList removeAbandoned(const QString &downloadFolder);

    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    QString path() const { return m_path; }
    bool isValid() const { return m_lock >= 0; }

    // Removes the folder with everything in it and lets go of the lock. Answers whether nothing
    // of the folder is left.
    bool remove();
    // Lets go of the lock without removing anything.
    void release();

private:
    explicit RunFolder(QString path, int lock)
        : m_path(std::move(path))
        , m_lock(lock)
    {
    }

    QString m_path;
    int m_lock = -1;
};
