/*
 * Turns a JSON body into the three strings of a version answer, and rejects any parse error or any
 * top-level value that is not an object.
 */
#include "Services/VersionResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

std::optional<VersionResponse> VersionResponse::decode(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue latest = object.value(QLatin1String("latest"));
    const QJsonValue minimum = object.value(QLatin1String("minimum"));
    const QJsonValue updateUrl = object.value(QLatin1String("updateUrl"));
    // A missing member reads as undefined, so it fails here just like a number or null; the
    // contents of the strings are not checked.
    if (!latest.isString() || !minimum.isString() || !updateUrl.isString())
        return std::nullopt;
    return VersionResponse { latest.toString(), minimum.toString(), updateUrl.toString() };
}
