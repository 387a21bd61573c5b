#include "Services/VersionGateManager.h"

#include "Services/BoundedExchange.h"
#include "Services/NetworkAccess.h"
#include "Services/VersionResponse.h"

#include <QNetworkAccessManager>
#include <algorithm>
#include <limits>

namespace {

std::optional<qint64> versionNumber(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (piece.front() == QLatin1Char('+') || piece.front() == QLatin1Char('-')) {
        negative = piece.front() == QLatin1Char('-');
        piece = piece.mid(1);
        if (piece.isEmpty())
            return std::nullopt;
    }
    // Accumulate towards the negative side so that the smallest 64-bit value still fits.
    qint64 value = 0;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (const QStringView piece :
        QStringView(version).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (const auto number = versionNumber(piece))
            numbers.append(*number);
    }
    return numbers;
}

// An update page is opened in the user's browser, so only web addresses are accepted.
std::optional<QUrl> updatePage(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

VersionGateManager::VersionGateManager(const Endpoints &endpoints, QNetworkAccessManager *network,
    const AppVersionProvider &version, std::chrono::milliseconds timeout)
    : m_endpoint(endpoints.serverEndpoint(QStringLiteral("/api/version")))
    , m_network(network)
    , m_version(&version)
    , m_timeout(timeout)
{
}

VersionGateManager &VersionGateManager::shared()
{
    static VersionGateManager *const gate = new VersionGateManager(
        Endpoints::fromEnvironment(), NetworkAccess::shared(), AppVersionProvider::standard());
    return *gate;
}

QCoro::Task<std::optional<QUrl>> VersionGateManager::checkForRequiredUpdate()
{
    const std::optional<QString> running = m_version->shortVersion();
    if (!running || !m_endpoint)
        co_return std::nullopt;

    BoundedExchange::Request request;
    request.url = *m_endpoint;
    request.maxBodyBytes = maxAnswerBytes;
    request.deadline = m_timeout;
    // A body cut short, too large, or behind a failed connection is a bad answer; an error
    // status with a whole body is not. The exchange goes with the manager, should that go
    // first; then the check ends unanswered, inside that destruction, and touches nothing of
    // this gate again.
    const BoundedExchange::Answer answer
        = co_await (new BoundedExchange(std::move(request), m_network))->ended();
    if (!answer.status || !answer.complete || answer.tooLarge)
        co_return std::nullopt;

    const std::optional<VersionResponse> response = VersionResponse::decode(answer.body);
    if (!response || !isVersion(*running, response->minimum))
        co_return std::nullopt;
    co_return updatePage(response->updateUrl);
}

bool VersionGateManager::isVersion(const QString &a, const QString &olderThan)
{
    const QList<qint64> left = versionNumbers(a);
    const QList<qint64> right = versionNumbers(olderThan);
    const qsizetype positions = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < positions; ++i) {
        const qint64 l = left.value(i, 0);
        const qint64 r = right.value(i, 0);
        if (l != r)
            return l < r;
    }
    return false;
}
