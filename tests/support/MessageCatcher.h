#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message (debug, info, warning, critical) written while it exists, so a test
// can show that a flow stayed silent. One at a time; not thread-safe.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        messages().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                const QString &text) { messages().append(text); });
    }
    ~MessageCatcher() { qInstallMessageHandler(m_previous); }
    MessageCatcher(const MessageCatcher &) = delete;
    MessageCatcher &operator=(const MessageCatcher &) = delete;

    QStringList caught() const { return messages(); }

private:
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler m_previous;
};
