#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of the application's error types: each carries exactly one user text.
class AppError : public std::exception
{
public:
    virtual QString description() const = 0;

    // The user text of any error: an AppError's description, else the exception's own message.
    static QString userText(const std::exception &error);
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};
