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
//
// Whoever can write to the download folder can put something else under the folder's name while
// the run goes on (a symbolic link to a folder of theirs, say). So the folder is held open, and
// everything is done through what was opened: its contents are removed by descriptor-relative
// calls that never follow a link, and the name is removed only while it still leads to the folder
// that was made.
class RunFolder
{
public:
    // ".zelp-run-" and then an id.
    static QString namePrefix();
    // Whether name is exactly the prefix and a UUID in its lower-case hyphenated form.
    static bool isRunFolderName(const QString &name);

    // Makes a new run folder in downloadFolder (and downloadFolder itself when it is missing) and
    // locks it. When the folder cannot be made, path() still names it, isValid() is false and
    // error() gives the system's reason.
    static std::shared_ptr<RunFolder> create(const QString &downloadFolder);

    // Removes the run folders in downloadFolder that no process holds: those a killed process
    // left. Only folders with a run folder's exact name that belong to this user are touched; a
    // symbolic link or anything else under such a name is left alone. Answers the paths removed.
    static QStringList removeAbandoned(const QString &downloadFolder);

    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    // The folder by its name in the download folder.
    QString path() const { return m_path; }
    // A path that leads to the folder that was made wherever its name now leads (through the open
    // descriptor); path() when there is none.
    QString openedPath() const;
    bool isValid() const { return m_folder >= 0; }
    QString error() const { return m_error; }
    // Whether path() still leads to the folder that was made.
    bool nameLeadsHere() const;

    // Removes everything in the folder, then its name while that still leads to it, and lets go
    // of the lock. Answers whether nothing of the folder is left. A name that leads elsewhere is
    // left as it is and logged.
    bool remove();
    // Lets go of the lock without removing anything.
    void release();

private:
    RunFolder(QString path, QString name, int parent, int folder, QString error);

    QString m_path;
    QString m_name;
    QString m_error;
    int m_parent = -1; // the download folder, open
    int m_folder = -1; // the run folder, open and locked
};
