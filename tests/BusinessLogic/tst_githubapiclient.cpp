#include "BusinessLogic/GitHubAPIClient.h"

#include "LoopbackHttpServer.h"
#include "TaskRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString releasePath = QStringLiteral("/repos/yt-dlp/yt-dlp/releases/latest");

QByteArray releaseJson(
    const QString &tag, const QStringList &assetNames, const QString &body = "Notes")
{
    QJsonArray assets;
    for (const QString &name : assetNames)
        assets.append(QJsonObject { { "name", name },
            { "browser_download_url", "https://files.example/" + name }, { "size", 123 } });
    return QJsonDocument(QJsonObject { { "tag_name", tag }, { "body", body }, { "assets", assets },
                             { "draft", false } })
        .toJson();
}

QList<GitHubAsset> assets(const QStringList &names)
{
    QList<GitHubAsset> list;
    for (const QString &name : names)
        list.append({ name, "https://files.example/" + name });
    return list;
}
} // namespace

class GitHubAPIClientTest : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    QNetworkAccessManager m_network;

    GitHubAPIClient client(const QString &machine = "x86_64")
    {
        return GitHubAPIClient(&m_network, GitHubAPIClient::latestReleaseEndpoint(m_server.url()),
            Platform::Linux, machine);
    }

    QString failureOf(GitHubAPIClient &c)
    {
        try {
            TaskRunner::run(c.fetchLatestRelease());
        } catch (const APIError &error) {
            return error.description();
        }
        return "(no error)";
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.removeRoute(releasePath);
    }

    void fetchesTheLatestRelease_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("assetName");
        QTest::newRow("x86_64") << "x86_64"
                                << "yt-dlp_linux";
        QTest::newRow("aarch64") << "aarch64"
                                 << "yt-dlp_linux_aarch64";
    }
    void fetchesTheLatestRelease()
    {
        QFETCH(QString, machine);
        QFETCH(QString, assetName);
        m_server.routeBody(releasePath,
            releaseJson("v2024.08.06",
                { "yt-dlp_macos", "yt-dlp_linux.zip", "yt-dlp_linux_aarch64", "yt-dlp_linux",
                    "SHA2-256SUMS" },
                "Line one\nLine two"),
            200, "application/json");
        GitHubAPIClient c = client(machine);
        const UpdateInfo info = TaskRunner::run(c.fetchLatestRelease());

        QCOMPARE(info.currentVersion, QString());
        QCOMPARE(info.latestVersion, "2024.08.06");
        QCOMPARE(info.downloadURL, QUrl("https://files.example/" + assetName));
        QCOMPARE(info.releaseNotes, "Line one\nLine two");
        QCOMPARE(info.assetName, assetName);
        QCOMPARE(info.checksumsURL, QUrl("https://files.example/SHA2-256SUMS"));

        QCOMPARE(m_server.requests().size(), 1);
        const LoopbackHttpServer::Request request = m_server.requests().first();
        QCOMPARE(request.method, "GET");
        QCOMPARE(request.path, releasePath);
        QCOMPARE(request.headers.value("accept"), "application/vnd.github+json");
        QCOMPARE(request.headers.value("user-agent"), "Zelp/1.0");
        QVERIFY(!request.headers.contains("authorization"));
        QVERIFY(request.body.isEmpty());
    }

    void versionFromTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("version");
        QTest::newRow("leading v removed") << "v2024.08.06"
                                           << "2024.08.06";
        QTest::newRow("no v") << "2024.08.06"
                              << "2024.08.06";
        QTest::newRow("upper-case V kept") << "V2024.08.06"
                                           << "V2024.08.06";
        QTest::newRow("only one v removed") << "vv1.0"
                                            << "v1.0";
    }
    void versionFromTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, version);
        m_server.routeBody(releasePath, releaseJson(tag, { "yt-dlp_linux" }));
        GitHubAPIClient c = client();
        QCOMPARE(TaskRunner::run(c.fetchLatestRelease()).latestVersion, version);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QByteArray json = releaseJson("v1", { "yt-dlp_linux" });
        QTest::newRow("404") << 404 << QByteArray("nothing") << "HTTP error 404: Not Found";
        QTest::newRow("403 with a JSON body")
            << 403 << QByteArray("{\"message\":\"API rate limit exceeded\"}")
            << "HTTP error 403: Forbidden";
        QTest::newRow("500") << 500 << json << "HTTP error 500: Internal Server Error";
        // The loopback server sends no standard phrase for 410: the client's own table speaks.
        QTest::newRow("410, standard phrase") << 410 << json << "HTTP error 410: Gone";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>rate limited</html>")
                                  << "Failed to parse JSON response: The data is not valid JSON "
                                     "(illegal value at offset 1).";
        QTest::newRow("not an object")
            << 200 << QByteArray("[1,2]")
            << "Failed to parse JSON response: Expected an object at the top level.";
        QTest::newRow("body null")
            << 200 << QByteArray("{\"tag_name\":\"v1\",\"body\":null,\"assets\":[]}")
            << "Failed to parse JSON response: Expected a string for the key \"body\" but found "
               "null.";
        QTest::newRow("assets missing")
            << 200 << QByteArray("{\"tag_name\":\"v1\",\"body\":\"\"}")
            << "Failed to parse JSON response: No value for the key \"assets\".";
        QTest::newRow("asset name a number")
            << 200
            << QByteArray("{\"tag_name\":\"v1\",\"body\":\"\",\"assets\":[{\"name\":7,\"browser_"
                          "download_url\":\"x\"}]}")
            << "Failed to parse JSON response: Expected a string for the key \"name\" of asset 0 "
               "but "
               "found a number.";
        QTest::newRow("no assets")
            << 200 << releaseJson("v1", {}) << "No Linux binary found in latest release";
        QTest::newRow("only other platforms")
            << 200 << releaseJson("v1", { "yt-dlp_macos", "yt-dlp.exe", "yt-dlp_linux.zip" })
            << "No Linux binary found in latest release";
        QTest::newRow("asset address does not parse")
            << 200
            << QByteArray("{\"tag_name\":\"v1\",\"body\":\"\",\"assets\":[{\"name\":\"yt-dlp_"
                          "linux\",\"browser_download_url\":\"http://exa mple/x\"}]}")
            << "Invalid GitHub API URL";
        QTest::newRow("asset at a file address")
            << 200
            << QByteArray("{\"tag_name\":\"v1\",\"body\":\"\",\"assets\":[{\"name\":\"yt-dlp_"
                          "linux\",\"browser_download_url\":\"file:///usr/bin/yt-dlp\"}]}")
            << "Invalid GitHub API URL";
        QTest::newRow("asset at a plain http address elsewhere")
            << 200
            << QByteArray("{\"tag_name\":\"v1\",\"body\":\"\",\"assets\":[{\"name\":\"yt-dlp_"
                          "linux\",\"browser_download_url\":\"http://github.com/x\"}]}")
            << "Invalid GitHub API URL";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        m_server.routeBody(releasePath, body, status, "application/json");
        GitHubAPIClient c = client();
        QCOMPARE(failureOf(c), text);
    }

    void timesOut()
    {
        QCOMPARE(
            GitHubAPIClient::makeRequest(QUrl("https://api.example/")).transferTimeout(), 30000);
        GitHubAPIClient c = client();
        QCOMPARE(c.timeout(), std::chrono::milliseconds(30000));

        m_server.route(releasePath, [](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.hang = true;
            return r;
        });
        c.setTimeout(std::chrono::milliseconds(200));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureOf(c), "Request timed out");
        QVERIFY2(timer.elapsed() < 5000, "the short time-out was not in force");
    }

    void transportFailures()
    {
        // A port nobody listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        GitHubAPIClient refused(
            &m_network, QString("http://127.0.0.1:%1/x").arg(port), Platform::Linux, "x86_64");
        QCOMPARE(failureOf(refused), "Network error: Connection refused");
    }

    void invalidEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("empty") << "";
        QTest::newRow("relative") << "repos/yt-dlp";
        QTest::newRow("space in host") << "https://api git hub.com/x";
        QTest::newRow("a file") << "file:///tmp/release.json";
        QTest::newRow("plain http elsewhere") << "http://api.github.com/repos/yt-dlp";
    }
    void invalidEndpoint()
    {
        QFETCH(QString, endpoint);
        GitHubAPIClient c(&m_network, endpoint, Platform::Linux, "x86_64");
        QCOMPARE(failureOf(c), "Invalid GitHub API URL");
        QCOMPARE(m_server.requests().size(), 0);
    }

    void macOSAssetChoice_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("darwin before macos")
            << QStringList { "yt-dlp_darwin", "yt-dlp_macos" } << "yt-dlp_darwin";
        QTest::newRow("capitals match")
            << QStringList { "yt-dlp.exe", "YT-DLP_MACOS" } << "YT-DLP_MACOS";
        QTest::newRow("first of two macos")
            << QStringList { "yt-dlp_macos.zip", "yt-dlp_macos" } << "yt-dlp_macos.zip";
        QTest::newRow("none") << QStringList { "yt-dlp_linux", "yt-dlp.exe" } << QString();
        QTest::newRow("empty") << QStringList {} << QString();
    }
    void macOSAssetChoice()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        const auto asset = GitHubAPIClient::findAsset(assets(names), Platform::macOS, "arm64");
        QCOMPARE(asset ? asset->name : QString(), chosen);
    }

    void linuxAssetChoice_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("chosen");
        const QStringList all { "yt-dlp_macos", "yt-dlp_linux_armv7l", "yt-dlp_linux_aarch64",
            "yt-dlp_linux" };
        QTest::newRow("x86_64") << "x86_64" << all << "yt-dlp_linux";
        QTest::newRow("aarch64") << "aarch64" << all << "yt-dlp_linux_aarch64";
        QTest::newRow("arm64") << "arm64" << all << "yt-dlp_linux_aarch64";
        QTest::newRow("exact name only")
            << "x86_64" << QStringList { "yt-dlp_linux.zip", "YT-DLP_LINUX" } << QString();
        QTest::newRow("no aarch64 build")
            << "aarch64" << QStringList { "yt-dlp_linux" } << QString();
    }
    void linuxAssetChoice()
    {
        QFETCH(QString, machine);
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        const auto asset = GitHubAPIClient::findAsset(assets(names), Platform::Linux, machine);
        QCOMPARE(asset ? asset->name : QString(), chosen);
    }

    void noAssetTextNamesThePlatform()
    {
        QCOMPARE(APIError::noAssetFound(Platform::macOS).description(),
            "No macOS binary found in latest release");
        QCOMPARE(APIError::noAssetFound(Platform::Linux).description(),
            "No Linux binary found in latest release");
        QCOMPARE(APIError::networkError("boom").description(), "Network error: boom");
    }
};

QTEST_GUILESS_MAIN(GitHubAPIClientTest)
#include "tst_githubapiclient.moc"
