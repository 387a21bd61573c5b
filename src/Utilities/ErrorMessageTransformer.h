#pragma once

#include <QString>

// Turns the failure text of a download into one short user message.
class ErrorMessageTransformer
{
public:
    static QString transform(const QString &failureText);
};
