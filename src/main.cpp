#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELP_APP_VERSION));
    QTextStream(stdout) << "Zelp " << QCoreApplication::applicationVersion()
                        << ": the download engine is built, but the window is not built yet.\n";
    return 0;
}
