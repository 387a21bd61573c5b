#pragma once

#include <QString>
#include <QStringList>

// Stages scenarios for the fake yt-dlp program (tests/support/programs/fake_ytdlp.cpp, whose
// header lists the script commands). A script applies to every child started after setScript().
class FakeYtDlp
{
public:
    // folder: where the script and the records of the runs are written.
    explicit FakeYtDlp(const QString &folder);

    static QString programPath();

    // Writes the script and points ZELP_FAKE_YTDLP_SCRIPT at it.
    void setScript(const QStringList &lines);
    void setScript(const QByteArray &script);

    // A script line that records the run's arguments, and what the last such run recorded.
    QString recordArguments() const;
    QStringList recordedArguments() const;
    bool hasRecordedArguments() const;

    QString folder() const { return m_folder; }

private:
    QString m_folder;
    int m_scripts = 0;
};
