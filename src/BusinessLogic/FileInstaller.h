#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

// Puts a downloaded tool in place without ever leaving the destination half-written: the file
// is first moved (or, across file systems, copied) to a new name beside the destination, made
// executable there, and then renamed over the destination in one step.
namespace FileInstaller {

struct Failure : std::exception
{
    enum class Step {
        createFolder, // the destination's folder could not be made
        stage, // the file could not be moved or copied beside the destination
        permissions, // the mode could not be set
        removeExisting, // a folder standing at the destination could not be removed
        replace, // the final rename failed
    };
    Failure(Step s, const QString &t)
        : step(s)
        , text(t)
    {
    }
    const char *what() const noexcept override { return "file installation failed"; }

    Step step;
    QString text; // the system's description of the failure
};

// Creates the folder with its missing parents. Throws Failure (createFolder).
void makeFolder(const QString &path);

// Installs sourcePath as destinationPath with mode 0755. On success the source is gone. On
// failure (Failure thrown) the destination is as it was and nothing is left beside it; the
// source may or may not still exist, and removing it is the caller's business.
QCoro::Task<void> install(QString sourcePath, QString destinationPath);

} // namespace FileInstaller
