#include "FakeYtDlp.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

FakeYtDlp::FakeYtDlp(const QString &folder)
    : m_folder(folder)
{
}

QString FakeYtDlp::programPath()
{
    return TestSupport::programPath(QStringLiteral("fake_ytdlp"));
}

void FakeYtDlp::setScript(const QStringList &lines)
{
    setScript(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

void FakeYtDlp::setScript(const QByteArray &script)
{
    // A new file for every script, so a child still reading an earlier one is not disturbed.
    const QString path = m_folder + QStringLiteral("/script-%1.txt").arg(++m_scripts);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(script);
    file.close();
    qputenv("ZELP_FAKE_YTDLP_SCRIPT", QFile::encodeName(path));
}

QString FakeYtDlp::recordArguments() const
{
    return QStringLiteral("argv ") + m_folder + QStringLiteral("/argv.json");
}

bool FakeYtDlp::hasRecordedArguments() const
{
    return QFile::exists(m_folder + QStringLiteral("/argv.json"));
}

QStringList FakeYtDlp::recordedArguments() const
{
    QFile file(m_folder + QStringLiteral("/argv.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
        arguments.append(value.toString());
    return arguments;
}
