#include "Platform/CookieBrowserInstallation.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(CookieBrowser)
Q_DECLARE_METATYPE(Platform)

class CookieBrowserInstallationTest : public QObject
{
    Q_OBJECT

private slots:
    void browserPaths_data()
    {
        QTest::addColumn<CookieBrowser>("browser");
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QStringList>("paths");

        const QString home = "/home/tester";
        QTest::newRow("macOS chrome") << CookieBrowser::chrome << Platform::macOS
                                      << QStringList { "/Applications/Google Chrome.app",
                                             home + "/Applications/Google Chrome.app" };
        QTest::newRow("macOS firefox")
            << CookieBrowser::firefox << Platform::macOS
            << QStringList { "/Applications/Firefox.app", home + "/Applications/Firefox.app" };
        QTest::newRow("macOS brave") << CookieBrowser::brave << Platform::macOS
                                     << QStringList { "/Applications/Brave Browser.app",
                                            home + "/Applications/Brave Browser.app" };
        QTest::newRow("Linux chrome")
            << CookieBrowser::chrome << Platform::Linux
            << QStringList { home + "/.config/google-chrome",
                   home + "/.var/app/com.google.Chrome/config/google-chrome" };
        QTest::newRow("Linux firefox") << CookieBrowser::firefox << Platform::Linux
                                       << QStringList { home + "/.mozilla/firefox",
                                              home + "/snap/firefox/common/.mozilla/firefox" };
        QTest::newRow("Linux brave")
            << CookieBrowser::brave << Platform::Linux
            << QStringList { home + "/.config/BraveSoftware/Brave-Browser",
                   home + "/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser" };
    }

    void browserPaths()
    {
        QFETCH(CookieBrowser, browser);
        QFETCH(Platform, platform);
        QFETCH(QStringList, paths);
        QCOMPARE(applicationPaths(browser, platform, "/home/tester"), paths);
    }

    void browserIsInstalledWhenEitherPlaceExists()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const auto restore = qScopeGuard([&] { qputenv("HOME", savedHome); });

        QCOMPARE(applicationPaths(CookieBrowser::chrome).first(),
            home.path() + "/.config/google-chrome");
        for (CookieBrowser browser : allCases<CookieBrowser>())
            QVERIFY2(!isInstalled(browser), qPrintable(rawValue(browser)));

        // Only the second place: a sandboxed or snap install.
        QVERIFY(QDir(home.path()).mkpath("snap/firefox/common/.mozilla/firefox"));
        QVERIFY(isInstalled(CookieBrowser::firefox));
        QVERIFY(!isInstalled(CookieBrowser::chrome));

        QVERIFY(QDir(home.path()).mkpath(".config/google-chrome"));
        QVERIFY(isInstalled(CookieBrowser::chrome));

        // A place that exists as a file counts as well.
        QVERIFY(QDir(home.path()).mkpath(".config/BraveSoftware"));
        QFile file(home.path() + "/.config/BraveSoftware/Brave-Browser");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(isInstalled(CookieBrowser::brave));

        // A folder of a similar name is not the browser.
        QVERIFY(QDir(home.path()).rmdir("snap/firefox/common/.mozilla/firefox"));
        QVERIFY(QDir(home.path()).mkpath(".mozilla/firefox-old"));
        QVERIFY(!isInstalled(CookieBrowser::firefox));
    }
};

QTEST_GUILESS_MAIN(CookieBrowserInstallationTest)
#include "tst_cookiebrowserinstallation.moc"
