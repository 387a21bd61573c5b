#include "FakeYtDlpWrapper.h"

#include "FakeYtDlp.h"

#include <QFile>
#include <QSaveFile>

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    // QSaveFile renames a finished file over the old one, so no child reads half a script.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        qFatal("cannot write %s", qPrintable(path));
}
} // namespace

FakeYtDlpWrapper::FakeYtDlpWrapper(const QString &folder)
    : m_programPath(folder + QStringLiteral("/yt-dlp"))
    , m_scriptPath(folder + QStringLiteral("/wrapper-script.txt"))
{
    setScript({});
    writeFile(m_programPath,
        "#!/bin/sh\nexport ZELP_FAKE_YTDLP_SCRIPT='" + QFile::encodeName(m_scriptPath) + "'\nexec '"
            + QFile::encodeName(FakeYtDlp::programPath()) + "' \"$@\"\n");
    QFile::setPermissions(
        m_programPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void FakeYtDlpWrapper::setScript(const QStringList &lines)
{
    writeFile(m_scriptPath, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}
