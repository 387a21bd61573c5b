// Timing harness for huge input on the downloads screen: a paste of one line of 1 MB into the
// link field, and the failed card whose title is that line.
//
// The real screen over the real view model and download manager, with the fake yt-dlp failing
// every download, on the offscreen platform. Input arrives as events (key presses through the
// application, mouse moves on the list), and every event the application handles at the top
// level is timed: the longest is the longest the window was held. Phases:
//   paste   Ctrl+V of the 1 MB line into the empty field, and what follows until it is painted;
//   key     typing a character at the end of the line, ten times, each with its paint;
//   blink   two seconds of the focused field doing nothing (its cursor blinks);
//   submit  Ctrl+Return until the job has failed and its card is painted;
//   hover   moving the mouse over the failed card and its button, back and forth;
//   resize  the window made narrower and wider again, five times each;
//   scroll  the job list scrolled by a wheel step and back.
// Target: no event above 100 ms in any phase.
//
// Usage: bench_hugeinput [megabytes]   (build type Release; default 1)

#include "ManagerHarness.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/DownloadListView.h"
#include "Views/JobListView.h"
#include "Views/MainView.h"
#include "Views/ThumbnailLoader.h"
#include "Views/URLInputView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace {

// Times every event handled at the top level (not those sent from inside another).
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        --m_depth;
        ++events;
        if (ms > longest) {
            longest = ms;
            longestType = event->type();
        }
        if (ms > 100)
            ++over100;
        return result;
    }

    void reset()
    {
        longest = 0;
        longestType = QEvent::None;
        events = 0;
        over100 = 0;
    }

    double longest = 0;
    QEvent::Type longestType = QEvent::None;
    int events = 0;
    int over100 = 0;

private:
    int m_depth = 0;
};

TimingApplication *timing()
{
    return static_cast<TimingApplication *>(QCoreApplication::instance());
}

// Runs the event loop for `ms` milliseconds, sleeping while there is nothing to do.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        spin(5);
    return done();
}

void report(const char *phase, const char *what)
{
    TimingApplication *app = timing();
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(app->longestType);
    std::printf("%-7s longest event %7.1f ms (%s; %d events, %d above 100 ms)  %s\n", phase,
        app->longest, type ? type : "?", app->events, app->over100, what);
}

// One line of letters and digits as a link, `bytes` long in UTF-8.
QString hugeLine(int bytes)
{
    static const char alphabet[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~";
    QString text = QStringLiteral("https://www.example.com/watch?v=");
    text.reserve(bytes);
    QRandomGenerator random(7);
    while (text.size() < bytes)
        text.append(QLatin1Char(alphabet[random.bounded(int(sizeof alphabet) - 1)]));
    return text;
}

void moveMouse(QWidget *widget, const QPoint &at)
{
    QMouseEvent move(
        QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 1.0;
    const QString line = hugeLine(int(megabytes * 1024 * 1024));

    ManagerHarness harness;
    harness.fake().setScript({ QStringLiteral("err ERROR: [generic] Unable to download webpage: "
                                              "HTTP Error 404: Not Found (caused by <HTTPError "
                                              "404: 'Not Found'>)"),
        QStringLiteral("exit 1") });
    DownloadViewModel model(harness.manager());
    QNetworkAccessManager network;
    ThumbnailLoader thumbnails(network);
    std::unique_ptr<MainView> screen(MainView::create(model, thumbnails));
    screen->resize(900, 700);
    screen->show();
    spin(300);
    auto *field = screen->findChild<URLInputView *>();
    QPlainTextEdit *editor = field->editor();
    JobListView &column = screen->findChild<DownloadListView *>()->jobColumn();
    editor->setFocus();
    screen->activateWindow();
    spin(100);
    std::printf("one line of %lld characters\n", line.size());

    // paste
    QGuiApplication::clipboard()->setText(line);
    spin(100);
    timing()->reset();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    spin(500);
    report("paste", model.urlInput().size() == line.size() ? "" : "(the paste did not arrive)");

    // key
    timing()->reset();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(editor, Qt::Key_X);
        spin(50);
    }
    report("key", "");

    // blink
    timing()->reset();
    spin(2000);
    report("blink", "");

    // submit
    timing()->reset();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    const bool failed = spinUntil(
        [&] {
            const QList<DownloadJobViewModel> done = model.completedDownloads();
            return !done.isEmpty() && done.first().status.isFailed();
        },
        60000);
    spin(500);
    report("submit", failed ? "" : "(no failed card)");

    // hover
    timing()->reset();
    QWidget *viewport = column.viewport();
    const QRect card = column.visualRect(column.model()->index(0, 0));
    for (int i = 0; i < 6; ++i) {
        for (const QPoint &at : { card.center(), QPoint(card.right() - 30, card.top() + 25),
                 QPoint(card.left() + 40, card.top() + 20) }) {
            moveMouse(viewport, at);
            spin(30);
        }
    }
    report("hover", "");

    // resize
    timing()->reset();
    for (int i = 0; i < 5; ++i) {
        screen->resize(640, 700);
        spin(50);
        screen->resize(1100, 700);
        spin(50);
    }
    report("resize", "");

    // scroll
    timing()->reset();
    for (int delta : { -120, 120 }) {
        QWheelEvent wheel(QPointF(card.center()), viewport->mapToGlobal(QPointF(card.center())),
            QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        spin(50);
    }
    report("scroll", "");
    return 0;
}
