#pragma once

#include <QString>
#include <QStringList>

// A second fake yt-dlp with a script of its own: a small shell wrapper that starts the fake
// program (tests/support/programs/fake_ytdlp.cpp) with its own script file, whatever
// ZELP_FAKE_YTDLP_SCRIPT says. Give it to one component (say the download runner) and FakeYtDlp
// to another (the playlist enumerator) to script the two differently.
class FakeYtDlpWrapper
{
public:
    // folder: where the wrapper and its script are written.
    explicit FakeYtDlpWrapper(const QString &folder);

    QString programPath() const { return m_programPath; }

    // Replaces the script at once for every child started from now on; a child already running
    // keeps reading the script it started with.
    void setScript(const QStringList &lines);

private:
    QString m_programPath;
    QString m_scriptPath;
};
