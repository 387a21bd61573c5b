// Work held back until a window's first frame is on screen, on a real X server: the expose comes
// from the server, so "not before the first frame" means what it says.

#include "Views/FirstFrame.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

class CountingWindow : public QWidget
{
public:
    CountingWindow() { resize(320, 200); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// What the work saw when it ran.
struct Seen
{
    int runs = 0;
    bool exposed = false;
    int paints = -1;
};

std::function<void()> recorder(Seen &seen, CountingWindow &window)
{
    return [&seen, &window] {
        ++seen.runs;
        seen.exposed = window.windowHandle() && window.windowHandle()->isExposed();
        seen.paints = window.paints;
    };
}

} // namespace

class FirstFrameTest : public QObject
{
    Q_OBJECT

private slots:
    // Asked for before the window is shown (as the program asks for its launch tasks): nothing
    // runs while the window is hidden or shown but not yet exposed; once exposed and painted,
    // the work runs once.
    void waitsForTheFirstFrame_data()
    {
        QTest::addColumn<bool>("askedAfterShow");
        QTest::newRow("asked before show") << false;
        QTest::newRow("asked right after show") << true;
    }
    void waitsForTheFirstFrame()
    {
        QFETCH(bool, askedAfterShow);
        CountingWindow window;
        QObject context;
        Seen seen;
        if (!askedAfterShow) {
            FirstFrame::whenShown(&window, &context, recorder(seen, window));
            QCoreApplication::processEvents();
            QCOMPARE(seen.runs, 0);
        }
        window.show();
        if (askedAfterShow)
            FirstFrame::whenShown(&window, &context, recorder(seen, window));
        QCOMPARE(seen.runs, 0);
        QTRY_COMPARE(seen.runs, 1);
        QVERIFY(seen.exposed);
        QVERIFY(seen.paints >= 1);

        // Once only: later exposes run nothing.
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Seen later;
        FirstFrame::whenShown(&window, &context, recorder(later, window));
        QTRY_COMPARE(later.runs, 1);
        QCOMPARE(seen.runs, 1);
    }

    // A window on screen already: the work runs at the next turn of the event loop, not inside
    // the call. A child widget asks for its top-level window's frame.
    void windowAlreadyOnScreen()
    {
        CountingWindow window;
        auto *child = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Seen seen;
        FirstFrame::whenShown(child, &window, recorder(seen, window));
        QCOMPARE(seen.runs, 0);
        QTRY_COMPARE(seen.runs, 1);
        QVERIFY(seen.exposed);
    }

    // The work belongs to its context: gone first, nothing runs.
    void contextGoneFirst()
    {
        CountingWindow window;
        auto context = std::make_unique<QObject>();
        Seen dropped;
        FirstFrame::whenShown(&window, context.get(), recorder(dropped, window));
        context.reset();
        window.show();
        // Asked later, so it runs after the dropped one would have.
        QObject kept;
        Seen seen;
        FirstFrame::whenShown(&window, &kept, recorder(seen, window));
        QTRY_COMPARE(seen.runs, 1);
        QCoreApplication::processEvents();
        QCOMPARE(dropped.runs, 0);
    }

    // A window that the window system never exposes does not hold the work back for good.
    void neverExposed()
    {
        CountingWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        QObject context;
        Seen seen;
        FirstFrame::whenShown(&window, &context, recorder(seen, window));
        window.show();
        QCOMPARE(seen.runs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.runs, 1, 10000);
        QVERIFY(!seen.exposed);
    }
};

QTEST_MAIN(FirstFrameTest)
#include "tst_firstframe_x11.moc"
