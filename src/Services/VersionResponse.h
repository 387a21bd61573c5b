#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The maker's server's answer to the version question.
struct VersionResponse
{
    QString latest;
    QString minimum;
    QString updateUrl;

    // None unless the body is a JSON object whose three members are all strings; other members
    // are ignored.
    static std::optional<VersionResponse> decode(const QByteArray &body);
};
