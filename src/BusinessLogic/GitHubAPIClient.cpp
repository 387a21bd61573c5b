#include "BusinessLogic/GitHubAPIClient.h"

#include "BusinessLogic/ToolSources.h"
#include "Services/Endpoints.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {

struct GitHubRelease
{
    QString tagName;
    QString body;
    QList<GitHubAsset> assets;
};

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Every listed key is required and must hold a string; extra keys are ignored.
QString requiredString(const QJsonObject &object, const QString &key, const QString &where)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw APIError::jsonParsingError(
            QStringLiteral("No value for the key \"%1\"%2.").arg(key, where));
    if (!it->isString())
        throw APIError::jsonParsingError(
            QStringLiteral("Expected a string for the key \"%1\"%2 but found %3.")
                .arg(key, where, typeName(*it)));
    return it->toString();
}

GitHubRelease decodeRelease(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw APIError::jsonParsingError(
            QStringLiteral("The data is not valid JSON (%1 at offset %2).")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    if (!document.isObject())
        throw APIError::jsonParsingError(QStringLiteral("Expected an object at the top level."));
    const QJsonObject object = document.object();

    GitHubRelease release;
    release.tagName = requiredString(object, QStringLiteral("tag_name"), QString());
    release.body = requiredString(object, QStringLiteral("body"), QString());
    const auto assets = object.constFind(QStringLiteral("assets"));
    if (assets == object.constEnd())
        throw APIError::jsonParsingError(QStringLiteral("No value for the key \"assets\"."));
    if (!assets->isArray())
        throw APIError::jsonParsingError(
            QStringLiteral("Expected an array for the key \"assets\" but found %1.")
                .arg(typeName(*assets)));
    const QJsonArray array = assets->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral(" of asset %1").arg(i);
        if (!array.at(i).isObject())
            throw APIError::jsonParsingError(
                QStringLiteral("Expected an object for asset %1 but found %2.")
                    .arg(i)
                    .arg(typeName(array.at(i))));
        const QJsonObject asset = array.at(i).toObject();
        GitHubAsset decoded;
        decoded.name = requiredString(asset, QStringLiteral("name"), where);
        decoded.browserDownloadUrl
            = requiredString(asset, QStringLiteral("browser_download_url"), where);
        release.assets.append(decoded);
    }
    return release;
}

// A URL as a strict parser accepts it, absolute and well formed, and one that may be fetched
// from: a listing naming "file:///usr/bin/yt-dlp" must not install that file.
std::optional<QUrl> parseURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !Endpoints::isSecureAddress(url))
        return std::nullopt;
    return url;
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

GitHubAPIClient::GitHubAPIClient(QNetworkAccessManager *session, const QString &githubAPIEndpoint,
    Platform platform, const QString &machine)
    : m_session(session)
    , m_githubAPIEndpoint(githubAPIEndpoint)
    , m_platform(platform)
    , m_machine(machine)
{
}

QString GitHubAPIClient::latestReleaseEndpoint(const QUrl &apiBase)
{
    QString base = apiBase.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/repos/yt-dlp/yt-dlp/releases/latest");
}

QNetworkRequest GitHubAPIClient::makeRequest(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("User-Agent", "Zelp/1.0");
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

QCoro::Task<UpdateInfo> GitHubAPIClient::fetchLatestRelease()
{
    const std::optional<QUrl> url = parseURL(m_githubAPIEndpoint);
    if (!url)
        throw APIError::invalidURL();

    const QNetworkRequest request = makeRequest(*url, m_timeout);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_session->get(request));
    co_await qCoro(reply.get()).waitForFinished();

    const QNetworkReply::NetworkError error = reply->error();
    // A transfer time-out aborts the reply; the client never aborts one itself.
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        throw APIError::timeoutError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (error != QNetworkReply::NoError)
            throw APIError::networkError(reply->errorString());
        throw APIError::networkError(QStringLiteral("Invalid response type"));
    }
    const int statusCode = status.toInt();
    if (statusCode < 200 || statusCode > 299)
        throw APIError::httpError(statusCode, APIError::standardReasonPhrase(statusCode));
    if (error != QNetworkReply::NoError)
        throw APIError::networkError(reply->errorString());

    const GitHubRelease release = decodeRelease(reply->readAll());

    QString version = release.tagName;
    if (version.startsWith(QLatin1Char('v')))
        version.remove(0, 1);

    const std::optional<GitHubAsset> asset = findAsset(release.assets, m_platform, m_machine);
    if (!asset)
        throw APIError::noAssetFound(m_platform);
    const std::optional<QUrl> downloadURL = parseURL(asset->browserDownloadUrl);
    if (!downloadURL)
        throw APIError::invalidURL();

    UpdateInfo info;
    info.latestVersion = version;
    info.downloadURL = *downloadURL;
    info.releaseNotes = release.body;
    info.assetName = asset->name;
    for (const GitHubAsset &candidate : release.assets) {
        if (candidate.name == checksumsAssetName()) {
            info.checksumsURL = parseURL(candidate.browserDownloadUrl).value_or(QUrl());
            break;
        }
    }
    co_return info;
}

std::optional<GitHubAsset> GitHubAPIClient::findMacOSAsset(const QList<GitHubAsset> &assets)
{
    for (const GitHubAsset &asset : assets) {
        const QString name = asset.name.toLower();
        if (name.contains(QLatin1String("macos")) || name.contains(QLatin1String("darwin")))
            return asset;
    }
    return std::nullopt;
}

std::optional<GitHubAsset> GitHubAPIClient::findLinuxAsset(
    const QList<GitHubAsset> &assets, const QString &machine)
{
    const QString wanted = ToolSources::isArmMachine(machine)
        ? QStringLiteral("yt-dlp_linux_aarch64")
        : QStringLiteral("yt-dlp_linux");
    for (const GitHubAsset &asset : assets) {
        if (asset.name == wanted)
            return asset;
    }
    return std::nullopt;
}

std::optional<GitHubAsset> GitHubAPIClient::findAsset(
    const QList<GitHubAsset> &assets, Platform platform, const QString &machine)
{
    switch (platform) {
    case Platform::macOS:
        return findMacOSAsset(assets);
    case Platform::Linux:
        return findLinuxAsset(assets, machine);
    }
    return std::nullopt;
}
