#include "JobFixtures.h"
#include "Models/PlaylistJobGroup.h"
#include "ViewModels/DownloadJobRoles.h"
#include "Views/CardListAccessibility.h"
#include "Views/CardListView.h"
#include "Views/DownloadListDelegate.h"
#include "Views/DownloadRowView.h"
#include "Views/JobListMotion.h"
#include "Views/JobListView.h"
#include "Views/ViewAnimation.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(DownloadStatus)

namespace {

using JobFixtures::fileUrl;
using JobFixtures::jobUrl;
using JobFixtures::makeJob;
using JobFixtures::progress;

QStandardItem *rowItem(const DownloadJobViewModel &job)
{
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue(job), DownloadJobRoles::JobRole);
    item->setData(job.id, DownloadJobRoles::IdRole);
    return item;
}

QPalette palette(bool dark)
{
    QPalette p;
    p.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xEC, 0xEC, 0xEC));
    p.setColor(QPalette::WindowText, dark ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::Base, dark ? QColor(0x28, 0x28, 0x28) : Qt::white);
    p.setColor(QPalette::Text, dark ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::Highlight, dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF));
    return p;
}

// Every event of the cards' elements while it lives, with the element's name and role. (The
// offscreen platform has no accessibility to switch on, so the events are taken before they
// would go to it.)
struct EventRecorder
{
    struct Entry
    {
        QAccessible::Event type;
        QString name;
        QAccessible::Role role;
    };
    static inline QList<Entry> *entries = nullptr;
    QList<Entry> recorded;

    EventRecorder()
    {
        entries = &recorded;
        CardListAccessibility::setEventSink([](QAccessibleEvent *event) {
            QAccessibleInterface *element = event->accessibleInterface();
            if (entries && element)
                entries->append(
                    { event->type(), element->text(QAccessible::Name), element->role() });
        });
    }
    ~EventRecorder()
    {
        CardListAccessibility::setEventSink(nullptr);
        entries = nullptr;
    }
    int count(QAccessible::Event type, QAccessible::Role role) const
    {
        return int(std::count_if(recorded.cbegin(), recorded.cend(),
            [&](const Entry &e) { return e.type == type && e.role == role; }));
    }
    QStringList names(QAccessible::Event type) const
    {
        QStringList result;
        for (const Entry &e : recorded) {
            if (e.type == type)
                result << e.name;
        }
        return result;
    }
};

// A window with a text field above the job column and a button below it, as on the downloads
// screen: what Tab leaves the list for.
struct Window
{
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    JobListView *list = new JobListView(&window);
    QPushButton *after = new QPushButton(QStringLiteral("After"), &window);
    QStandardItemModel model;
    DownloadListDelegate *delegate = new DownloadListDelegate(list);

    explicit Window(QSize size = QSize(640, 480))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(list, 1);
        layout->addWidget(after);
        list->setModel(&model);
        list->setItemDelegate(delegate);
        window.resize(size);
    }

    void add(const DownloadJobViewModel &job) { model.appendRow(rowItem(job)); }
    void set(int row, const DownloadJobViewModel &job)
    {
        model.setData(model.index(row, 0), QVariant::fromValue(job), DownloadJobRoles::JobRole);
    }
    bool showActive()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        before->setFocus();
        return QTest::qWaitForWindowActive(&window);
    }
    QAccessibleInterface *listElement() const
    {
        return QAccessible::queryAccessibleInterface(list);
    }
    // The focused element as assistive technologies find it: the card, or one of its buttons.
    QString focusedName() const
    {
        QAccessibleInterface *focused = listElement()->focusChild();
        return focused ? focused->text(QAccessible::Name) : QString();
    }
    QString focusedButtonName() const
    {
        QAccessibleInterface *focused = listElement()->focusChild();
        return focused && focused->role() == QAccessible::Button ? focused->text(QAccessible::Name)
                                                                 : QString();
    }
};

// Keys as a test row writes them: "Tab Down Backtab Space".
void press(QWidget *window, const QString &keys)
{
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        if (key == QLatin1String("Tab"))
            QTest::keyClick(target, Qt::Key_Tab);
        else if (key == QLatin1String("Backtab"))
            QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (key == QLatin1String("Down"))
            QTest::keyClick(target, Qt::Key_Down);
        else if (key == QLatin1String("Up"))
            QTest::keyClick(target, Qt::Key_Up);
        else if (key == QLatin1String("End"))
            QTest::keyClick(target, Qt::Key_End);
        else if (key == QLatin1String("Home"))
            QTest::keyClick(target, Qt::Key_Home);
        else if (key == QLatin1String("Space"))
            QTest::keyClick(target, Qt::Key_Space);
        else if (key == QLatin1String("Return"))
            QTest::keyClick(target, Qt::Key_Return);
        else if (key == QLatin1String("Enter"))
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        else
            qFatal("unknown key %s", qPrintable(key));
    }
}

// A mouse event on the viewport as the platform delivers it.
void mouse(QWidget *viewport, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A click; the second click of a double-click comes as a double-click event and a release.
void click(QWidget *viewport, QPoint at, bool secondOfDouble = false)
{
    mouse(viewport, secondOfDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at);
    mouse(viewport, QEvent::MouseButtonRelease, at);
}

// How far two colours are apart, channel by channel.
int distance(QColor a, QColor b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
        std::abs(a.blue() - b.blue()) });
}

} // namespace

class TestCardListAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // --- The accessible tree of the job column ---

    void cardTree_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("buttons");

        const QString facts = jobUrl + QStringLiteral(", Blender, 720p, MP4, 1.2 MB, 1:05");
        const QStringList cancel { "Cancel download" };
        QTest::newRow("queued") << DownloadStatus::queued() << "Big Buck Bunny"
                                << "Big Buck Bunny, Queued" << facts << cancel;
        QTest::newRow("preparing") << DownloadStatus::active(progress(0, 0)) << "Big Buck Bunny"
                                   << "Big Buck Bunny, Preparing download…" << facts << cancel;
        QTest::newRow("merging") << DownloadStatus::active(progress(1.0, 0)) << "Big Buck Bunny"
                                 << "Big Buck Bunny, Merging…" << facts << cancel;
        QTest::newRow("downloading")
            << DownloadStatus::active(progress(0.456, 1572864, 3725, 56300000, 123456789))
            << "Big Buck Bunny"
            << "Big Buck Bunny, Downloading"
            << "45%, 1.5 MB/s, ETA 62:05, 56.3 MB / 123.5 MB, " + facts << cancel;
        QTest::newRow("completed")
            << DownloadStatus::completed(fileUrl) << "Big Buck Bunny"
            << "Big Buck Bunny, Download complete" << facts
            << QStringList { "Play video", "Reveal in File Manager", "Clear from list" };
        QTest::newRow("failed") << DownloadStatus::failed(QStringLiteral("Video unavailable"))
                                << "Big Buck Bunny"
                                << "Big Buck Bunny, Video unavailable" << facts
                                << QStringList { "Clear failed download" };
        QTest::newRow("cancelled") << DownloadStatus::cancelled() << "Big Buck Bunny"
                                   << "Big Buck Bunny, Cancelled" << facts << QStringList();
        // Without a title the link stands in for it, and is not repeated.
        QTest::newRow("no title") << DownloadStatus::queued() << "" << jobUrl + ", Queued"
                                  << "Blender, 720p, MP4, 1.2 MB, 1:05" << cancel;
    }

    // Every card is a child of the list, in sight or not; its name holds the title and the
    // status, its description the figures and facts, and its buttons are its children.
    void cardTree()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QStringList, buttons);

        Window w(QSize(640, 400));
        const int fillers = 30;
        for (int i = 0; i < fillers; ++i)
            w.add(makeJob(DownloadStatus::queued(), QStringLiteral("Filler %1").arg(i)));
        DownloadJobViewModel job = makeJob(status, title);
        w.add(job);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        QAccessibleInterface *list = w.listElement();
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), fillers + 1);
        QVERIFY(!list->child(0)->state().offscreen);
        QAccessibleInterface *card = list->child(fillers);
        QVERIFY(card);
        QCOMPARE(card->role(), QAccessible::ListItem);
        QCOMPARE(card->parent(), list);
        QCOMPARE(list->indexOfChild(card), fillers);
        QVERIFY(card->state().offscreen); // far below the window's bottom
        QCOMPARE(card->text(QAccessible::Name), name);
        QCOMPARE(card->text(QAccessible::Description), description);
        QStringList shown;
        for (int i = 0; i < card->childCount(); ++i) {
            QAccessibleInterface *button = card->child(i);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->parent(), card);
            QCOMPARE(card->indexOfChild(button), i);
            QVERIFY(button->actionInterface());
            shown << button->text(QAccessible::Name);
        }
        QCOMPARE(shown, buttons);

        // Scrolled into sight, the same element is on screen.
        w.list->scrollToBottom();
        QCoreApplication::processEvents();
        QCOMPARE(list->child(fillers), card);
        QVERIFY(!card->state().offscreen);
        QVERIFY(w.list->viewport()->rect().contains(
            w.list->viewport()->mapFromGlobal(card->rect().center())));
        QCOMPARE(list->childAt(card->rect().center().x(), card->rect().center().y()), card);
    }

    // A playlist's strip is painted in its first card's row; it is read with that card.
    void playlistStripIsReadWithItsCard()
    {
        Window w;
        PlaylistJobGroup group;
        group.title = QStringLiteral("Open Movies");
        group.totalCount = 2;
        group.completedCount = 1;
        group.failedCount = 1;
        const DownloadJobViewModel job = makeJob(DownloadStatus::completed(fileUrl));
        QStandardItem *item = rowItem(job);
        item->setData(QVariant::fromValue(group), DownloadJobRoles::PlaylistHeaderRole);
        w.model.appendRow(item);
        w.window.show();
        QCOMPARE(w.listElement()->child(0)->text(QAccessible::Description),
            QStringLiteral("Open Movies — 2 videos, 1 of 2 done, ") + jobUrl
                + QStringLiteral(", Blender, 720p, MP4, 1.2 MB, 1:05"));
    }

    // A card follows its job: its name, description and buttons change with it, and assistive
    // technologies hear of each change; cards that come and go are announced.
    void cardFollowsItsJob()
    {
        Window w;
        DownloadJobViewModel job = makeJob(DownloadStatus::queued());
        w.add(job);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QAccessibleInterface *card = w.listElement()->child(0);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Big Buck Bunny, Queued"));
        QCOMPARE(card->childCount(), 1);
        QVERIFY(!card->text(QAccessible::Description).isEmpty());

        EventRecorder events;
        job.status = DownloadStatus::active(progress(0.25, 1024, 30, 250, 1000));
        w.set(0, job);
        QCOMPARE(w.listElement()->child(0), card); // the same element throughout
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Big Buck Bunny, Downloading"));
        QVERIFY(card->text(QAccessible::Description).startsWith(QStringLiteral("25%, ")));
        QCOMPARE(
            events.names(QAccessible::NameChanged), QStringList { "Big Buck Bunny, Downloading" });
        QCOMPARE(events.count(QAccessible::DescriptionChanged, QAccessible::ListItem), 1);

        // A new report changes the figures only: they are there to be read, but not announced
        // (a screen reader would speak every report of the focused card).
        job.status = DownloadStatus::active(progress(0.5, 2048, 20, 500, 1000));
        w.set(0, job);
        QVERIFY(card->text(QAccessible::Description).startsWith(QStringLiteral("50%, ")));
        QCOMPARE(events.count(QAccessible::NameChanged, QAccessible::ListItem), 1);
        QCOMPARE(events.count(QAccessible::DescriptionChanged, QAccessible::ListItem), 1);

        job.status = DownloadStatus::completed(fileUrl);
        w.set(0, job);
        QCOMPARE(
            card->text(QAccessible::Name), QStringLiteral("Big Buck Bunny, Download complete"));
        QCOMPARE(card->childCount(), 3);
        QCOMPARE(events.names(QAccessible::ObjectCreated),
            QStringList({ "Play video", "Reveal in File Manager", "Clear from list" }));

        // Cards that come and go.
        const DownloadJobViewModel next = makeJob(DownloadStatus::queued(), "Next");
        w.add(next);
        QCOMPARE(events.names(QAccessible::ObjectCreated).last(), QStringLiteral("Next, Queued"));
        QCOMPARE(w.listElement()->childCount(), 2);
        w.model.removeRow(0);
        QCOMPARE(events.names(QAccessible::ObjectDestroyed),
            QStringList { "Big Buck Bunny, Download complete" });
        QCOMPARE(w.listElement()->childCount(), 1);
        QCOMPARE(
            w.listElement()->child(0)->text(QAccessible::Name), QStringLiteral("Next, Queued"));
    }

    // A pasted link of a megabyte is read as the card shows it: its start and an ellipsis where
    // it heads the card, its start and end around one on the link line.
    void longTextsAreCutForReading()
    {
        Window w;
        const QString link = QStringLiteral("https://example.com/") + QString(1 << 20, u'a')
            + QStringLiteral("/end.mp4");
        DownloadJobViewModel untitled = makeJob(DownloadStatus::queued(), QString());
        untitled.url = link;
        DownloadJobViewModel titled = makeJob(DownloadStatus::queued(), QString(1 << 20, u'T'));
        titled.url = link;
        w.add(untitled);
        w.add(titled);
        w.window.show();
        QAccessibleInterface *list = w.listElement();

        const QString name = list->child(0)->text(QAccessible::Name);
        QCOMPARE(name, link.left(159) + QChar(0x2026) + QStringLiteral(", Queued"));
        QCOMPARE(list->child(1)->text(QAccessible::Name),
            QString(159, u'T') + QChar(0x2026) + QStringLiteral(", Queued"));
        const QString description = list->child(1)->text(QAccessible::Description);
        QVERIFY2(description.startsWith(link.left(79) + QChar(0x2026) + QString(72, u'a')
                     + QStringLiteral("/end.mp4, Blender")),
            qPrintable(description.left(300)));
        QVERIFY(description.size() < 300);
    }

    // Ten thousand cards are all children of the list, made only when asked for: adding them
    // announces none one by one, and the last one is found at once.
    void longListIsLazy()
    {
        Window w;
        w.window.show();
        QAccessibleInterface *list = w.listElement();
        QList<QStandardItem *> items;
        DownloadJobViewModel last;
        for (int i = 0; i < 10000; ++i) {
            last = makeJob(DownloadStatus::queued(), QStringLiteral("Clip %1").arg(i));
            items << rowItem(last);
        }
        EventRecorder events;
        w.model.invisibleRootItem()->appendRows(items);
        QCOMPARE(events.count(QAccessible::ObjectCreated, QAccessible::ListItem), 0);
        QCOMPARE(list->childCount(), 10000);
        QAccessibleInterface *card = list->child(9999);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Clip 9999, Queued"));
        QCOMPARE(list->indexOfChild(card), 9999);
        QCOMPARE(card->child(0)->text(QAccessible::Name), QStringLiteral("Cancel download"));
    }

    // --- The keyboard ---

    void keyboardWalk_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("focus"); // "before", "list" or "after"
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button"); // empty: the card itself

        // Cards: 0 queued (Cancel), 1 completed (Play, Reveal, Clear), 2 failed (Clear),
        // 3 cancelled (no buttons).
        QTest::newRow("tab reaches the first card") << "Tab"
                                                    << "list" << 0 << "";
        QTest::newRow("down moves to the next card") << "Tab Down"
                                                     << "list" << 1 << "";
        QTest::newRow("down and up") << "Tab Down Down Up"
                                     << "list" << 1 << "";
        QTest::newRow("up at the top stays") << "Tab Up"
                                             << "list" << 0 << "";
        QTest::newRow("end and home") << "Tab End"
                                      << "list" << 3 << "";
        QTest::newRow("home") << "Tab End Home"
                              << "list" << 0 << "";
        QTest::newRow("tab reaches the card's button") << "Tab Tab"
                                                       << "list" << 0 << "Cancel download";
        QTest::newRow("tab steps through the buttons") << "Tab Down Tab Tab"
                                                       << "list" << 1 << "Reveal in File Manager";
        QTest::newRow("last button") << "Tab Down Tab Tab Tab"
                                     << "list" << 1 << "Clear from list";
        QTest::newRow("tab past the last button leaves the list") << "Tab Down Tab Tab Tab Tab"
                                                                  << "after" << 1 << "";
        QTest::newRow("shift-tab steps back") << "Tab Down Tab Tab Backtab"
                                              << "list" << 1 << "Play video";
        QTest::newRow("shift-tab from the first button to the card") << "Tab Down Tab Backtab"
                                                                     << "list" << 1 << "";
        QTest::newRow("shift-tab from the card leaves the list") << "Tab Backtab"
                                                                 << "before" << 0 << "";
        QTest::newRow("an arrow gives the focus back to the card") << "Tab Down Tab Tab Up"
                                                                   << "list" << 0 << "";
        QTest::newRow("a card without buttons is left by tab") << "Tab End Tab"
                                                               << "after" << 3 << "";
        QTest::newRow("shift-tab from after comes back to the card")
            << "Tab Down Tab Tab Tab Tab Backtab"
            << "list" << 1 << "";
    }

    void keyboardWalk()
    {
        QFETCH(QString, keys);
        QFETCH(QString, focus);
        QFETCH(int, row);
        QFETCH(QString, button);

        Window w;
        const QList<DownloadJobViewModel> jobs { makeJob(DownloadStatus::queued(), "Waiting"),
            makeJob(DownloadStatus::completed(fileUrl), "Finished"),
            makeJob(DownloadStatus::failed(QStringLiteral("Gone")), "Broken"),
            makeJob(DownloadStatus::cancelled(), "Stopped") };
        for (const DownloadJobViewModel &job : jobs)
            w.add(job);
        QVERIFY(w.showActive());
        QCOMPARE(QApplication::focusWidget(), w.before);
        QSignalSpy cancels(w.delegate, &DownloadListDelegate::cancelRequested);
        QSignalSpy dismissals(w.delegate, &DownloadListDelegate::dismissRequested);

        press(&w.window, keys);

        QWidget *expected = focus == QLatin1String("list") ? static_cast<QWidget *>(w.list)
            : focus == QLatin1String("after")              ? static_cast<QWidget *>(w.after)
                                                           : static_cast<QWidget *>(w.before);
        QCOMPARE(QApplication::focusWidget(), expected);
        // Walking presses nothing.
        QCOMPARE(cancels.count() + dismissals.count(), 0);
        if (focus != QLatin1String("list")) {
            QVERIFY(!w.list->showsFocusRing());
            QVERIFY(!w.listElement()->focusChild());
            return;
        }
        QCOMPARE(w.list->currentIndex().row(), row);
        QVERIFY(w.list->showsFocusRing());
        QCOMPARE(w.focusedButtonName(), button);
        const QString cardName = w.listElement()->child(row)->text(QAccessible::Name);
        QCOMPARE(w.focusedName(), button.isEmpty() ? cardName : button);
        QAccessibleInterface *card = w.listElement()->child(row);
        QCOMPARE(card->state().focused, button.isEmpty());
        for (int i = 0; i < card->childCount(); ++i)
            QCOMPARE(
                card->child(i)->state().focused, card->child(i)->text(QAccessible::Name) == button);
    }

    void keyboardPress_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("signal"); // "cancel", "dismiss", "open", "reveal" or none
        QTest::addColumn<QString>("job");

        QTest::newRow("space on cancel") << "Tab Tab Space"
                                         << "cancel"
                                         << "Waiting";
        QTest::newRow("return on cancel") << "Tab Tab Return"
                                          << "cancel"
                                          << "Waiting";
        QTest::newRow("enter on play") << "Tab Down Tab Enter"
                                       << "open"
                                       << "Finished";
        QTest::newRow("space on reveal") << "Tab Down Tab Tab Space"
                                         << "reveal"
                                         << "Finished";
        QTest::newRow("space on clear") << "Tab Down Tab Tab Tab Space"
                                        << "dismiss"
                                        << "Finished";
        QTest::newRow("return on the failed card's clear") << "Tab Down Down Tab Return"
                                                           << "dismiss"
                                                           << "Broken";
        QTest::newRow("space on a card presses nothing") << "Tab Down Space"
                                                         << ""
                                                         << "";
        QTest::newRow("return on a card presses nothing") << "Tab Return"
                                                          << ""
                                                          << "";
    }

    // Space and Return press the focused button, exactly once.
    void keyboardPress()
    {
        QFETCH(QString, keys);
        QFETCH(QString, signal);
        QFETCH(QString, job);

        Window w;
        const QList<DownloadJobViewModel> jobs { makeJob(DownloadStatus::queued(), "Waiting"),
            makeJob(DownloadStatus::completed(fileUrl), "Finished"),
            makeJob(DownloadStatus::failed(QStringLiteral("Gone")), "Broken") };
        for (const DownloadJobViewModel &j : jobs)
            w.add(j);
        QVERIFY(w.showActive());
        QSignalSpy cancels(w.delegate, &DownloadListDelegate::cancelRequested);
        QSignalSpy dismissals(w.delegate, &DownloadListDelegate::dismissRequested);
        QSignalSpy opens(w.delegate, &DownloadListDelegate::openRequested);
        QSignalSpy reveals(w.delegate, &DownloadListDelegate::revealRequested);

        press(&w.window, keys);

        QCOMPARE(QApplication::focusWidget(), w.list);
        const QHash<QString, QSignalSpy *> spies { { "cancel", &cancels },
            { "dismiss", &dismissals }, { "open", &opens }, { "reveal", &reveals } };
        for (auto it = spies.cbegin(); it != spies.cend(); ++it)
            QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
        if (signal.isEmpty())
            return;
        const auto target = std::find_if(jobs.cbegin(), jobs.cend(),
            [&](const DownloadJobViewModel &j) { return j.title == job; });
        const QVariant argument = spies.value(signal)->first().first();
        if (signal == QLatin1String("open") || signal == QLatin1String("reveal"))
            QCOMPARE(argument.toUrl(), fileUrl);
        else
            QCOMPARE(argument.toUuid(), target->id);
    }

    // Cancelling from the keyboard: the card loses its Cancel button, the focus goes back to the
    // card, and assistive technologies hear the card's new state.
    void cancelledCardKeepsTheFocus()
    {
        Window w;
        DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0.3, 100, 10, 30, 100)));
        w.add(job);
        QVERIFY(w.showActive());
        QObject::connect(
            w.delegate, &DownloadListDelegate::cancelRequested, &w.window, [&](const QUuid &) {
                job.status = DownloadStatus::cancelled();
                w.set(0, job);
            });
        press(&w.window, "Tab Tab");
        QCOMPARE(w.focusedButtonName(), QStringLiteral("Cancel download"));
        EventRecorder events;
        press(&w.window, "Space");
        QCOMPARE(w.list->focusedButton(), std::nullopt);
        QCOMPARE(w.focusedName(), QStringLiteral("Big Buck Bunny, Cancelled"));
        QCOMPARE(
            events.names(QAccessible::NameChanged), QStringList { "Big Buck Bunny, Cancelled" });
        // Tab now leaves the list: the card has no button left.
        press(&w.window, "Tab");
        QCOMPARE(QApplication::focusWidget(), w.after);
    }

    // Tab lands on the current card when it is in sight, else on the first card in sight.
    void tabLandsOnACardInSight()
    {
        Window w(QSize(640, 400));
        for (int i = 0; i < 30; ++i)
            w.add(makeJob(DownloadStatus::queued(), QStringLiteral("Clip %1").arg(i)));
        QVERIFY(w.showActive());
        w.list->verticalScrollBar()->setValue(
            w.list->visualRect(w.model.index(10, 0)).top() + w.list->verticalScrollBar()->value());
        const int firstInSight = w.list->visibleRows().first;
        QVERIFY(firstInSight >= 9);
        const int scrolled = w.list->verticalScrollBar()->value();
        press(&w.window, "Tab");
        QCOMPARE(w.list->currentIndex().row(), firstInSight);
        QCOMPARE(w.list->verticalScrollBar()->value(), scrolled);
        press(&w.window, "Down Backtab");
        QCOMPARE(QApplication::focusWidget(), w.before);
        // Back in, on the card it left, still in sight.
        press(&w.window, "Tab");
        QCOMPARE(w.list->currentIndex().row(), firstInSight + 1);
    }

    // A job that moves to another list leaves its row and comes back in another one: the focus
    // goes with its card.
    void focusFollowsAMovingCard()
    {
        Window w;
        DownloadJobViewModel first = makeJob(DownloadStatus::queued(), "First");
        DownloadJobViewModel second = makeJob(DownloadStatus::queued(), "Second");
        w.add(first);
        w.add(second);
        w.add(makeJob(DownloadStatus::completed(fileUrl), "Third"));
        QVERIFY(w.showActive());
        press(&w.window, "Tab Down");
        QCOMPARE(w.focusedName(), QStringLiteral("Second, Queued"));
        second.status = DownloadStatus::cancelled();
        w.model.removeRow(1);
        w.model.appendRow(rowItem(second));
        QCOMPARE(w.list->currentIndex().row(), 2);
        QCOMPARE(w.focusedName(), QStringLiteral("Second, Cancelled"));
        // Once the turn is over, a removed card's id is forgotten.
        press(&w.window, "Home");
        w.model.removeRow(0);
        QCoreApplication::processEvents();
        w.model.appendRow(rowItem(first));
        QCOMPARE(w.list->currentIndex().row(), 0);
    }

    // Moving the keyboard focus is announced on the element that receives it.
    void focusMovesAreAnnounced()
    {
        Window w;
        w.add(makeJob(DownloadStatus::queued(), "First"));
        w.add(makeJob(DownloadStatus::completed(fileUrl), "Second"));
        QVERIFY(w.showActive());
        EventRecorder events;
        press(&w.window, "Tab");
        // Once, after the list itself has been announced (the platform does that when the
        // focus event has been handled).
        QVERIFY(events.names(QAccessible::Focus).isEmpty());
        QTRY_COMPARE(events.names(QAccessible::Focus), QStringList { "First, Queued" });
        press(&w.window, "Down Tab Tab");
        const QStringList focus = events.names(QAccessible::Focus);
        QCOMPARE(focus.mid(focus.size() - 3),
            QStringList({ "Second, Download complete", "Play video", "Reveal in File Manager" }));
    }

    // A click on a card's body makes it the current card and gives the list the focus, as item
    // views do, without the ring, which only the keyboard brings. A click on a button presses it
    // and leaves the focus where the user was typing.
    void clicksAndTheFocus()
    {
        Window w;
        w.add(makeJob(DownloadStatus::queued(), "First"));
        w.add(makeJob(DownloadStatus::queued(), "Second"));
        w.add(makeJob(DownloadStatus::queued(), "Third"));
        QVERIFY(w.showActive());
        QSignalSpy cancels(w.delegate, &DownloadListDelegate::cancelRequested);
        const QModelIndex second = w.model.index(1, 0);
        const QRect item = w.list->visualRect(second);
        const QPoint onButton = w.delegate->buttons(item, second).first().rect.center().toPoint();
        const QPoint onBody = w.delegate->cardRect(item, second).center().toPoint();
        QVERIFY(!w.delegate->cardButtonAt(item, second, onBody));

        click(w.list->viewport(), onButton);
        QCOMPARE(cancels.count(), 1);
        QCOMPARE(QApplication::focusWidget(), w.before);
        QVERIFY(!w.list->currentIndex().isValid());

        EventRecorder events;
        click(w.list->viewport(), onBody);
        QCOMPARE(QApplication::focusWidget(), w.list);
        QCOMPARE(w.list->currentIndex().row(), 1);
        QVERIFY(!w.list->showsFocusRing());
        QCOMPARE(w.focusedName(), QStringLiteral("Second, Queued"));
        QTRY_COMPARE(events.names(QAccessible::Focus), QStringList { "Second, Queued" });
        // The keys now act on the list.
        press(&w.window, "End");
        QCOMPARE(w.list->currentIndex().row(), 2);
        QVERIFY(w.list->showsFocusRing());
        // A click puts the ring away again; on a button it leaves the current card as it is.
        click(w.list->viewport(), onButton);
        QCOMPARE(cancels.count(), 2);
        QVERIFY(!w.list->showsFocusRing());
        QCOMPARE(w.list->currentIndex().row(), 2);
        click(w.list->viewport(), onBody);
        QCOMPARE(w.list->currentIndex().row(), 1);
        press(&w.window, "Up");
        QVERIFY(w.list->showsFocusRing());
        QCOMPARE(w.list->currentIndex().row(), 0);
    }

    void clicksActWhereTheyWereAimed_data()
    {
        QTest::addColumn<bool>("sliding"); // cards slide to their new places
        // "click", "double" (the second click of a double-click), "rest" (the cards come to rest,
        // and a double-click interval passes)
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QStringList>("cancelled");

        const QStringList first { "First" };
        const QStringList two { "First", "Second" };
        QTest::newRow("a click") << true << "click" << first;
        QTest::newRow("a double-click") << true << "click double" << first;
        QTest::newRow("a double-click, cards not sliding") << false << "click double" << first;
        QTest::newRow("three clicks") << true << "click double click" << first;
        QTest::newRow("a click on a card sliding under the pointer")
            << true << "click click" << first;
        QTest::newRow("a click once the cards rest") << true << "click rest click" << two;
        // Without motion the next card is at once under the pointer: it has moved there all
        // the same.
        QTest::newRow("a click on a card that moved under the pointer, cards not sliding")
            << false << "click click" << first;
        QTest::newRow("clicks on cards that do not slide, a double-click interval apart")
            << false << "click rest click" << two;
    }

    // Clicks on the first running card's Cancel, the pointer resting: the cancelled card moves
    // to the end of the list and the next one takes its place.
    void clicksActWhereTheyWereAimed()
    {
        QFETCH(bool, sliding);
        QFETCH(QString, clicks);
        QFETCH(QStringList, cancelled);

        ViewAnimation::setEnabled(sliding);
        auto restore = qScopeGuard([] { ViewAnimation::setEnabled(true); });
        Window w;
        w.list->motion().setDurations(60000, 60000);
        QList<DownloadJobViewModel> jobs;
        for (const char *title : { "First", "Second", "Third" })
            jobs << makeJob(DownloadStatus::active(progress(0.3, 100, 10, 30, 100)), title);
        for (const DownloadJobViewModel &job : jobs)
            w.add(job);
        QStringList cancels;
        QObject::connect(
            w.delegate, &DownloadListDelegate::cancelRequested, &w.window, [&](const QUuid &id) {
                for (int row = 0; row < w.model.rowCount(); ++row) {
                    if (w.delegate->cardId(w.model.index(row, 0)) != id)
                        continue;
                    DownloadJobViewModel job = w.model.index(row, 0)
                                                   .data(DownloadJobRoles::JobRole)
                                                   .value<DownloadJobViewModel>();
                    cancels << job.title;
                    job.status = DownloadStatus::cancelled();
                    w.model.removeRow(row);
                    w.add(job);
                    return;
                }
            });
        QVERIFY(w.showActive());
        w.list->viewport()->repaint();
        const QModelIndex top = w.model.index(0, 0);
        const QPoint cancel
            = w.delegate->buttons(w.list->visualRect(top), top).first().rect.center().toPoint();

        for (const QString &step : clicks.split(QLatin1Char(' '))) {
            if (step == QLatin1String("rest")) {
                w.list->motion().stop();
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            } else
                click(w.list->viewport(), cancel, step == QLatin1String("double"));
            // The frame that shows the change.
            w.list->viewport()->repaint();
            if (step == QLatin1String("click") && sliding && cancels.size() == 1)
                QVERIFY(w.list->motion().isRunning());
        }
        QCOMPARE(cancels, cancelled);
    }

    void ringIsPainted_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("keys");
        QTest::addRow("light card") << false << "Tab";
        QTest::addRow("dark card") << true << "Tab";
        QTest::addRow("light button") << false << "Tab Tab";
        QTest::addRow("dark button") << true << "Tab Tab";
    }

    // The ring is drawn in the highlight colour along the focused card's edge, or around the
    // focused button, and nowhere else.
    void ringIsPainted()
    {
        QFETCH(bool, dark);
        QFETCH(QString, keys);
        Window w;
        w.window.setPalette(palette(dark));
        w.add(makeJob(DownloadStatus::queued(), "First"));
        w.add(makeJob(DownloadStatus::queued(), "Second"));
        QVERIFY(w.showActive());
        press(&w.window, keys);
        const QColor highlight = palette(dark).color(QPalette::Highlight);
        const QModelIndex first = w.model.index(0, 0);
        const QRect item = w.list->visualRect(first);
        const QRectF card = w.delegate->cardRect(item, first);
        const QRectF button = w.delegate->buttons(item, first).first().rect;
        const QRectF secondCard
            = w.delegate->cardRect(w.list->visualRect(w.model.index(1, 0)), w.model.index(1, 0));
        const QImage image = w.list->viewport()->grab().toImage();
        const auto at = [&](qreal x, qreal y) {
            return image.pixelColor(int(std::floor(x)), int(std::floor(y)));
        };
        const bool onButton = w.list->focusedButton().has_value();
        // Along the card's left edge, halfway down.
        QCOMPARE(distance(at(card.left() + 1, card.center().y()), highlight) < 40, !onButton);
        // Left of the button, beyond its circle.
        QCOMPARE(distance(at(button.left() - 2.5, button.center().y()), highlight) < 40, onButton);
        // The other card has none.
        QVERIFY(distance(at(secondCard.left() + 1, secondCard.center().y()), highlight) >= 40);
    }

    // The focus ring (and a card made current by a click, which shows none), light and dark, at
    // 1x and 2x, for a person to look at:
    // <build>/tests/renders/focus/<state>-<palette>@<ratio>x.png.
    void renders_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("dark");
        const struct
        {
            const char *name;
            const char *keys;
        } states[] = { { "card", "Tab" }, { "running-card", "Tab Down" },
            { "button", "Tab Down Down Tab Tab" }, { "clicked-card", "" } };
        for (const auto &state : states) {
            QTest::addRow("%s-light", state.name) << QString::fromLatin1(state.keys) << false;
            QTest::addRow("%s-dark", state.name) << QString::fromLatin1(state.keys) << true;
        }
    }

    void renders()
    {
        QFETCH(QString, keys);
        QFETCH(bool, dark);
        Window w(QSize(640, 560));
        w.window.setPalette(palette(dark));
        w.window.setAutoFillBackground(true);
        w.add(makeJob(DownloadStatus::queued(), "Waiting for its turn"));
        w.add(makeJob(DownloadStatus::active(progress(0.456, 1572864, 83, 25600000, 56300000)),
            "Running at full speed"));
        w.add(makeJob(DownloadStatus::completed(fileUrl), "Finished and on disk"));
        QVERIFY(w.showActive());
        if (keys.isEmpty()) {
            // Clicked: the card is current and the list has the focus, with no ring.
            const QModelIndex running = w.model.index(1, 0);
            click(w.list->viewport(),
                w.delegate->cardRect(w.list->visualRect(running), running).center().toPoint());
            QCOMPARE(QApplication::focusWidget(), w.list);
            QVERIFY(!w.list->showsFocusRing());
        } else {
            press(&w.window, keys);
            QVERIFY(w.list->showsFocusRing());
        }
        const QString folder
            = QCoreApplication::applicationDirPath() + QStringLiteral("/renders/focus");
        QVERIFY(QDir().mkpath(folder));
        const QString base
            = folder + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(w.window.grab().toImage().save(base + QStringLiteral("@1x.png")));
        QImage sharp(w.window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(2);
        sharp.fill(Qt::transparent);
        w.window.render(&sharp);
        QVERIFY(sharp.save(base + QStringLiteral("@2x.png")));
    }
};

QTEST_MAIN(TestCardListAccessibility)
#include "tst_cardlistaccessibility.moc"
