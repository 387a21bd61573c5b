/*
 * Tests how download cards are built and painted, and how the list delegate keeps them alive.
 * DownloadRowView's static functions turn a DownloadJobViewModel, plus a per-card
 * DownloadRowState, into shown content, geometry (height, buttons, progress track, status line),
 * border colours and pixels. DownloadListDelegate keeps that state per job id and advances it from
 * an injected clock each time it paints. Most tests fill a QStandardItemModel with rowItem, paint
 * rows off screen through ListFixture, and move the fixture's clock by hand to check fades,
 * springs, shimmer and easing. Others record the paint regions of a shown viewport, click with
 * QTest mouse events, query the accessibility API, or write sheet images of every card state.
 */
#include "JobFixtures.h"
#include "ViewModels/DownloadJobRoles.h"
#include "Views/CardListView.h"
#include "Views/CardPainting.h"
#include "Views/Design.h"
#include "Views/DownloadListDelegate.h"
#include "Views/DownloadRowView.h"
#include "Views/JobListView.h"
#include "Views/PlaylistHeaderView.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <cmath>
#include <limits>

// Registers these value types with the meta-type system so QTest data columns and QFETCH can carry
// them.
Q_DECLARE_METATYPE(DownloadStatus)
Q_DECLARE_METATYPE(DownloadRowState)
Q_DECLARE_METATYPE(DownloadRowContent::Status)
Q_DECLARE_METATYPE(RowButtonKind)

namespace {

using Status = DownloadRowContent::Status;

using JobFixtures::fileUrl;
using JobFixtures::jobUrl;
using JobFixtures::makeJob;
using JobFixtures::progress;

// Five roles set by hand, the rest left at QPalette's defaults; darkPalette sets the same five
// roles.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    p.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xFF));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::WindowText, QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Text, QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    return p;
}

// Gives button kinds readable names, so lists of them compare as strings and a mismatch prints
// legibly. A value outside the five cases gives an empty string.
QString kindName(RowButtonKind kind)
{
    switch (kind) {
    case RowButtonKind::cancel:
        return QStringLiteral("cancel");
    case RowButtonKind::clearFailed:
        return QStringLiteral("clearFailed");
    case RowButtonKind::play:
        return QStringLiteral("play");
    case RowButtonKind::reveal:
        return QStringLiteral("reveal");
    case RowButtonKind::clearCompleted:
        return QStringLiteral("clearCompleted");
    }
    return {};
}

QStringList kindNames(const QList<RowButtonKind> &kinds)
{
    QStringList names;
    for (RowButtonKind kind : kinds)
        names << kindName(kind);
    return names;
}

// A model item with the job under JobRole, its id under IdRole and, only when a group is given,
// that group under PlaylistHeaderRole. appendRow hands ownership of the item to the model.
QStandardItem *rowItem(
    const DownloadJobViewModel &job, const std::optional<PlaylistJobGroup> &header = std::nullopt)
{
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue(job), DownloadJobRoles::JobRole);
    item->setData(job.id, DownloadJobRoles::IdRole);
    if (header)
        item->setData(QVariant::fromValue(*header), DownloadJobRoles::PlaylistHeaderRole);
    return item;
}

// Replaces only JobRole at a row and leaves IdRole as it was. The model emits dataChanged, and the
// view updates that row.
void setJob(QStandardItemModel &model, int row, const DownloadJobViewModel &job)
{
    model.setData(model.index(row, 0), QVariant::fromValue(job), DownloadJobRoles::JobRole);
}

// A list, its model and the delegate on a clock the test moves.
struct ListFixture
{
    QListView view;
    QStandardItemModel model;
    // Parented to the view, which deletes it.
    DownloadListDelegate *delegate = new DownloadListDelegate(&view);
    // The delegate's time in milliseconds, returned by the lambda set in the constructor; tests
    // move it by adding to it.
    qint64 clock = 100000;

    ListFixture()
    {
        view.setModel(&model);
        view.setItemDelegate(delegate);
        // Adjust lays the items out again whenever the view is resized.
        view.setResizeMode(QListView::Adjust);
        view.setPalette(lightPalette());
        view.resize(640, 480);
        // Captures this, so the delegate reads the clock afresh on each call and sees every change
        // a test makes by the next paint.
        delegate->setClock([this] { return clock; });
    }

    // Paints one row as the view would, off screen.
    void paint(int row) { paint(model.index(row, 0)); }
    // Paints into a throwaway image sized by sizeHint. What matters is the side effect: the
    // delegate updates the job's state for the current clock as it paints.
    void paint(const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        option.palette = lightPalette();
        const QSize size = delegate->sizeHint(option, index);
        option.rect = QRect(QPoint(0, 0), size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        delegate->paint(&painter, option, index);
    }

    // Paints first so the state is current for the clock, then builds the content that state
    // gives: the card as it would show at this moment.
    DownloadRowContent shown(int row)
    {
        paint(row);
        const auto job
            = model.index(row, 0).data(DownloadJobRoles::JobRole).value<DownloadJobViewModel>();
        return DownloadRowView::content(job, delegate->state(job.id));
    }
};

// Everything a widget is asked to paint, from the moment it is made.
class PaintRecorder : public QObject
{
public:
    // Records from construction on; when the recorder is destroyed at the end of a test's block,
    // its event filter goes with it.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    // Adds each paint event's region to painted and returns false, so the widget still paints.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

// Each private slot is a test, run by QtTest in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name.
class TestDownloadRowView : public QObject
{
    Q_OBJECT

private slots:
    void content_data();
    void content();
    void downloadingTextFade();
    void buttons_data();
    void buttons();
    void border_data();
    void border();
    void barWidth_data();
    void barWidth();
    void shimmerSweep();
    void paintsOnlyTheExposedParts();
    void heights();
    void header_data();
    void header();

    void downloadingTextSwitch();
    void stateFollowsTheJobId();
    void checkmarkSpringsOnce();
    void shimmerRestartsWhenShownAgain();
    void barEasesTowardsNewFraction();
    void frameTimerRunsOnlyWhileAnimating();
    void barAtRestStopsTheFrames();
    void progressReportRepaintsOnlyItsProgress();
    void waitingCardsRepaintOnlyWhatMoves();
    void sizeHintStacksHeaderAndCard();
    void click_data();
    void click();
    void releaseAwayFromButtonDoesNothing();
    void jobCardsAreAccessible();
    void hugeTextsAreCutBeyondWhatShows_data();
    void hugeTextsAreCutBeyondWhatShows();
    void cardOfAHugeLink();

    void renderSheet();
};

// The elide mode travels as an int column and is cast back in the test. Widths run from 0 to 1900,
// and the title row of dots allows two lines.
void TestDownloadRowView::hugeTextsAreCutBeyondWhatShows_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("mode");

    const QFont title = Design::font(13, QFont::DemiBold);
    const QFont caption = Design::font(Design::TextStyle::caption);
    const QFont badge = Design::font(10, QFont::DemiBold);
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // outside the basic plane
    QTest::newRow("title of dots, two lines") << title << "." << 300.0 << 2 << int(Qt::ElideRight);
    QTest::newRow("title of i, one wide line")
        << title << "i" << 1900.0 << 1 << int(Qt::ElideRight);
    QTest::newRow("caption of l") << caption << "l" << 280.0 << 1 << int(Qt::ElideRight);
    QTest::newRow("small bold of pipes") << badge << "|" << 500.0 << 1 << int(Qt::ElideRight);
    QTest::newRow("link of dots, middle") << caption << "." << 280.0 << 1 << int(Qt::ElideMiddle);
    QTest::newRow("faces") << caption << face << 280.0 << 1 << int(Qt::ElideRight);
    QTest::newRow("faces, middle") << caption << face << 281.0 << 1 << int(Qt::ElideMiddle);
    // A width of 0 leaves no room at all, yet every check below must still hold.
    QTest::newRow("no room") << caption << "." << 0.0 << 1 << int(Qt::ElideRight);
}

// What a card keeps of a megabyte of text is far shorter, yet still wider than the lines it has
// in the narrowest characters of its fonts: the cut lies beyond what shows, and eliding still
// ends the line with an ellipsis. No surrogate pair is split.
void TestDownloadRowView::hugeTextsAreCutBeyondWhatShows()
{
    QFETCH(QFont, font);
    QFETCH(QString, unit);
    QFETCH(qreal, width);
    QFETCH(int, lines);
    QFETCH(int, mode);

    // About a megabyte in UTF-16 units: 1048576 repetitions of ".", or 524288 of the two-unit
    // face, both 1048576 units long.
    const QString text = unit.repeated(1024 * 1024 / unit.size());
    // The limit depends only on width and line count, never on the font, so it must reach past the
    // visible text for every font in the rows.
    const qsizetype limit = CardPainting::charactersFitting(width, lines);
    const QString kept = CardPainting::cappedText(text, limit, Qt::TextElideMode(mode));
    QVERIFY(kept.size() <= limit);
    // 4096 bounds what any row may keep, far below the megabyte of input.
    QVERIFY(kept.size() < 4096);
    const QFontMetricsF metrics(font);
    if (mode == Qt::ElideMiddle) {
        // The head is rounded down to whole units so it never ends inside one. With 100 characters
        // kept and the two-unit face: 100 / 2 = 50, 50 / 2 = 25, 25 * 2 = 50 characters of head.
        const QString head = kept.left(kept.size() / 2 / unit.size() * unit.size());
        const QString tail = kept.mid(head.size());
        QVERIFY(text.startsWith(head));
        QVERIFY(text.endsWith(tail));
        // Each half alone is wider than half the line, so middle eliding still has text to cut on
        // both sides.
        QVERIFY(metrics.horizontalAdvance(head) > width / 2);
        QVERIFY(metrics.horizontalAdvance(tail) > width / 2);
    } else {
        QVERIFY(text.startsWith(kept));
        // For the two-line title row, the kept dots must measure more than 2 × 300 = 600.
        QVERIFY(metrics.horizontalAdvance(kept) > lines * width);
    }
    // Checked character by character in both directions, so a lone half at either end of kept
    // fails as well.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept.at(i).isHighSurrogate())
            QVERIFY(i + 1 < kept.size() && kept.at(i + 1).isLowSurrogate());
        if (kept.at(i).isLowSurrogate())
            QVERIFY(i > 0 && kept.at(i - 1).isHighSurrogate());
    }
    // A text that fits is kept as it is.
    QCOMPARE(CardPainting::cappedText(unit, limit, Qt::TextElideMode(mode)), unit);
}

// A failed job whose link is a pasted megabyte: the card holds no more of it than it can show,
// measures and draws as it would with the link's first 400 characters (already more than its
// two title lines), and its error line likewise.
void TestDownloadRowView::cardOfAHugeLink()
{
    // 1048576 characters in all, the query cycling through a to z.
    QString link = QStringLiteral("https://www.example.com/watch?v=");
    while (link.size() < 1024 * 1024)
        link.append(QLatin1Char('a' + link.size() % 26));
    // A failed job with no title whose error message repeats the whole link, so the title and the
    // status line both start out a megabyte long.
    const auto failed = [&](const QString &url) {
        DownloadJobViewModel job
            = makeJob(DownloadStatus::failed(QStringLiteral("Unsupported URL: ") + url));
        job.title.clear();
        job.url = url;
        return job;
    };
    const DownloadJobViewModel huge = failed(link);
    // The same job with only the first 400 characters of the link.
    const DownloadJobViewModel shorter = failed(link.left(400));

    // Default state, as for a card shown for the first time.
    const DownloadRowContent c = DownloadRowView::content(huge, {});
    QVERIFY(c.title.size() <= CardPainting::longestShownText);
    QVERIFY(c.statusText.size() <= CardPainting::longestShownText);
    QVERIFY(link.startsWith(c.title));
    // With no title, the link becomes the title and the link line stays empty rather than showing
    // it twice.
    QVERIFY(c.link.isEmpty());

    constexpr int width = 600;
    QCOMPARE(DownloadRowView::height(huge, width), DownloadRowView::height(shorter, width));
    const auto picture = [&](const DownloadJobViewModel &job) {
        const QSize size(width, DownloadRowView::height(job, width));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        DownloadRowView::paint(painter, QRectF(QPointF(0, 0), size), lightPalette(), job, {});
        return image;
    };
    // The two cards are painted identically, pixel for pixel.
    QCOMPARE(picture(huge), picture(shorter));
}

void TestDownloadRowView::content_data()
{
    QTest::addColumn<DownloadJobViewModel>("job");
    QTest::addColumn<DownloadRowState>("state");
    QTest::addColumn<QStringList>(
        "header"); // title, link, channel, quality, format, size, duration
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QStringList>("figures"); // percent, speed, ETA, transferred
    QTest::addColumn<bool>("progress");
    QTest::addColumn<bool>("shimmer");
    QTest::addColumn<QStringList>("buttons");

    // Default state: no text switch or fade has happened yet.
    const DownloadRowState fresh;
    // The header fields expected for the fixture job, in the order the header column lists them.
    const QStringList facts
        = { "Big Buck Bunny", jobUrl, "Blender", "720p", "MP4", "1.2 MB", "1:05" };
    const QStringList noFigures;

    QTest::newRow("queued") << makeJob(DownloadStatus::queued()) << fresh << facts << Status::queued
                            << "Queued" << noFigures << false << false << QStringList { "cancel" };

    // All-zero progress is an active job with nothing known yet: indeterminate, with a bar and a
    // shimmer.
    QTest::newRow("preparing") << makeJob(DownloadStatus::active(progress(0, 0))) << fresh << facts
                               << Status::indeterminate << "Preparing download…" << noFigures
                               << true << true << QStringList { "cancel" };

    // The switch is done and fully faded in, so "Downloading…" replaces the preparing text.
    DownloadRowState switched;
    switched.showDownloadingText = true;
    switched.downloadingTextFade = 1;
    QTest::newRow("preparing after the switch")
        << makeJob(DownloadStatus::active(progress(0, 0))) << switched << facts
        << Status::indeterminate << "Downloading…" << noFigures << true << true
        << QStringList { "cancel" };

    // A fraction of 1.0 with no speed reads as merging, whatever the switch state says.
    QTest::newRow("merging, whatever the switch")
        << makeJob(DownloadStatus::active(progress(1.0, 0))) << switched << facts
        << Status::indeterminate << "Merging…" << noFigures << true << true
        << QStringList { "cancel" };

    // Percent is truncated, not rounded: 0.456 gives 45%. An ETA of 3725 is 62 × 60 + 5, shown as
    // 62:05.
    QTest::newRow("determinate") << makeJob(
        DownloadStatus::active(progress(0.456, 1572864, 3725, 12345678, 123456789)))
                                 << fresh << facts << Status::determinate << "Downloading"
                                 << QStringList { "45%", "1.5 MB/s", "ETA 62:05",
                                        "12.3 MB / 123.5 MB" }
                                 << true << false << QStringList { "cancel" };

    // Any speed makes the job determinate even at fraction 0. An ETA of 0 shows as --:-- and zero
    // sizes as "Zero KB".
    QTest::newRow("speed without fraction")
        << makeJob(DownloadStatus::active(progress(0, 2048, 0, 0, 0))) << fresh << facts
        << Status::determinate << "Downloading"
        << QStringList { "0%", "2 KB/s", "ETA --:--", "Zero KB / Zero KB" } << true << false
        << QStringList { "cancel" };

    // 0.999 truncates to 99%, and an ETA of 59.9 truncates to 0:59.
    QTest::newRow("fraction truncated")
        << makeJob(DownloadStatus::active(progress(0.999, 1000, 59.9, 999, 1000))) << fresh << facts
        << Status::determinate << "Downloading"
        << QStringList { "99%", "1 KB/s", "ETA 0:59", "1 KB / 1 KB" } << true << false
        << QStringList { "cancel" };

    // A zero speed reads "Zero KB/s" rather than leaving the figure out.
    QTest::newRow("half done without speed")
        << makeJob(DownloadStatus::active(progress(0.5, 0, 10, 500000, 1000000))) << fresh << facts
        << Status::determinate << "Downloading"
        << QStringList { "50%", "Zero KB/s", "ETA 0:10", "500 KB / 1 MB" } << true << false
        << QStringList { "cancel" };

    // With no title, the link moves into the title slot and the link slot is left empty.
    DownloadJobViewModel untitled = makeJob(DownloadStatus::queued());
    untitled.title.clear();
    QTest::newRow("empty title shows the link once")
        << untitled << fresh
        << QStringList { jobUrl, "", "Blender", "720p", "MP4", "1.2 MB", "1:05" } << Status::queued
        << "Queued" << noFigures << false << false << QStringList { "cancel" };

    // An absent channel, size and duration leave their slots empty.
    DownloadJobViewModel bare = makeJob(DownloadStatus::queued());
    bare.channelName.reset();
    bare.fileSize.reset();
    bare.duration.reset();
    QTest::newRow("no channel, size or duration")
        << bare << fresh << QStringList { "Big Buck Bunny", jobUrl, "", "720p", "MP4", "", "" }
        << Status::queued << "Queued" << noFigures << false << false << QStringList { "cancel" };

    // A channel name that is present but empty counts as absent.
    DownloadJobViewModel emptyChannel = makeJob(DownloadStatus::queued());
    emptyChannel.channelName = QString();
    QTest::newRow("empty channel counts as none")
        << emptyChannel << fresh
        << QStringList { "Big Buck Bunny", jobUrl, "", "720p", "MP4", "1.2 MB", "1:05" }
        << Status::queued << "Queued" << noFigures << false << false << QStringList { "cancel" };

    // The delivered height, 1080, is shown in place of the 720p that was asked for.
    DownloadJobViewModel taller = makeJob(DownloadStatus::completed(fileUrl));
    taller.actualHeight = 1080;
    QTest::newRow("completed taller than asked")
        << taller << fresh
        << QStringList { "Big Buck Bunny", jobUrl, "Blender", "1080p", "MP4", "1.2 MB", "1:05" }
        << Status::completed << "Download complete" << noFigures << false << false
        << QStringList { "play", "reveal", "clearCompleted" };

    // Audio only shows "Audio" as the quality, next to the MP3 format.
    DownloadJobViewModel audio = makeJob(DownloadStatus::completed(fileUrl));
    audio.quality = VideoQuality::audio_only;
    audio.format = DownloadFormat::mp3;
    QTest::newRow("audio") << audio << fresh
                           << QStringList { "Big Buck Bunny", jobUrl, "Blender", "Audio", "MP3",
                                  "1.2 MB", "1:05" }
                           << Status::completed << "Download complete" << noFigures << false
                           << false << QStringList { "play", "reveal", "clearCompleted" };

    // The error's line break becomes a space, so the message fits one line.
    QTest::newRow("failed, error on one line")
        << makeJob(DownloadStatus::failed(QStringLiteral("HTTP Error 403:\nForbidden"))) << fresh
        << facts << Status::failed << "HTTP Error 403: Forbidden" << noFigures << false << false
        << QStringList { "clearFailed" };

    // A cancelled card offers no buttons at all.
    QTest::newRow("cancelled") << makeJob(DownloadStatus::cancelled()) << fresh << facts
                               << Status::cancelled << "Cancelled" << noFigures << false << false
                               << QStringList {};
}

void TestDownloadRowView::content()
{
    QFETCH(DownloadJobViewModel, job);
    QFETCH(DownloadRowState, state);
    QFETCH(QStringList, header);
    QFETCH(Status, status);
    QFETCH(QString, statusText);
    QFETCH(QStringList, figures);
    QFETCH(bool, progress);
    QFETCH(bool, shimmer);
    QFETCH(QStringList, buttons);

    const DownloadRowContent c = DownloadRowView::content(job, state);
    QCOMPARE((QStringList { c.title, c.link, c.channel, c.quality, c.format, c.size, c.duration }),
        header);
    QCOMPARE(c.status, status);
    QCOMPARE(c.statusText, statusText);
    // Figures are read only for determinate cards; every other status must expect none.
    const QStringList shownFigures = c.status == Status::determinate
        ? QStringList { c.percent, c.speed, c.eta, c.transferred }
        : QStringList {};
    QCOMPARE(shownFigures, figures);
    QCOMPARE(c.showsProgress, progress);
    QCOMPARE(c.showsShimmer, shimmer);
    QCOMPARE(kindNames(c.buttons), buttons);
}

void TestDownloadRowView::downloadingTextFade()
{
    DownloadRowState state;
    state.showDownloadingText = true;
    // A quarter into the fade: the new text at opacity 0.25, while the old one is still named in
    // fadingStatusText.
    state.downloadingTextFade = 0.25;
    const DownloadRowContent c
        = DownloadRowView::content(makeJob(DownloadStatus::active(progress(0, 0))), state);
    QCOMPARE(c.statusText, "Downloading…");
    QCOMPARE(c.fadingStatusText, "Preparing download…");
    QCOMPARE(c.statusTextOpacity, 0.25);
}

void TestDownloadRowView::buttons_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("hints");
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QList<qreal>>("sizes");

    // Single-button rows carry an empty hint; only the completed card's three buttons have hints.
    QTest::newRow("queued") << DownloadStatus::queued() << QStringList { "cancel" }
                            << QStringList { "Cancel download" } << QStringList { "" }
                            << QStringList { "xmark" } << QList<qreal> { 12 };
    QTest::newRow("active") << DownloadStatus::active(progress(0.3, 100))
                            << QStringList { "cancel" } << QStringList { "Cancel download" }
                            << QStringList { "" } << QStringList { "xmark" } << QList<qreal> { 12 };
    QTest::newRow("failed") << DownloadStatus::failed("x") << QStringList { "clearFailed" }
                            << QStringList { "Clear failed download" } << QStringList { "" }
                            << QStringList { "xmark" } << QList<qreal> { 12 };
    QTest::newRow("completed")
        << DownloadStatus::completed(fileUrl) << QStringList { "play", "reveal", "clearCompleted" }
        << QStringList { "Play video", "Reveal in File Manager", "Clear from list" }
        << QStringList { "Opens the downloaded file with the default player",
               "Opens the file manager and selects the downloaded file",
               "Removes this item from the downloads list, keeps it in History" }
        << QStringList { "play.fill", "folder", "xmark" } << QList<qreal> { 11, 11, 11 };
    // A cancelled job has no buttons, so every list is empty.
    QTest::newRow("cancelled") << DownloadStatus::cancelled() << QStringList {} << QStringList {}
                               << QStringList {} << QStringList {} << QList<qreal> {};
}

void TestDownloadRowView::buttons()
{
    QFETCH(DownloadStatus, status);
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, names);
    QFETCH(QStringList, hints);
    QFETCH(QStringList, symbols);
    QFETCH(QList<qreal>, sizes);

    // A card offset to (10, 20), so the positions below are checked relative to the card and not
    // to the origin.
    const QRectF card(10, 20, 600, 120);
    const QList<RowButton> buttons = DownloadRowView::buttons(makeJob(status), card);
    QStringList shownKinds, shownNames, shownHints, shownSymbols;
    QList<qreal> shownSizes;
    for (const RowButton &b : buttons) {
        shownKinds << kindName(b.kind);
        shownNames << b.accessibleName;
        shownHints << b.accessibleHint;
        shownSymbols << b.symbol;
        shownSizes << b.symbolSize;
    }
    QCOMPARE(shownKinds, kinds);
    QCOMPARE(shownNames, names);
    QCOMPARE(shownHints, hints);
    QCOMPARE(shownSymbols, symbols);
    QCOMPARE(shownSizes, sizes);

    // 28-point circles at the top of the header, trailing one inside the padding, 6 apart.
    for (int i = 0; i < buttons.size(); ++i) {
        // 28 by 28, with the top at 20 + 12 = 32.
        QCOMPARE(buttons[i].rect.size(), QSizeF(28, 28));
        QCOMPARE(buttons[i].rect.top(), card.top() + 12);
        // QRectF::right() is left plus width, so the difference is the gap between two circles.
        if (i > 0)
            QCOMPARE(buttons[i].rect.left() - buttons[i - 1].rect.right(), 6.0);
    }
    // The last circle ends at 610 - 12 = 598, inside the card's trailing padding.
    if (!buttons.isEmpty())
        QCOMPARE(buttons.last().rect.right(), card.right() - 12);

    // Hit tests follow the circles.
    for (const RowButton &b : buttons) {
        // A hit at the centre gives the same kind of button.
        const auto hit = DownloadRowView::buttonAt(makeJob(status), card, b.rect.center());
        QVERIFY(hit);
        QCOMPARE(kindName(hit->kind), kindName(b.kind));
        // One point in from the corner of the 28-point square lies outside the circle: it is
        // sqrt(13² + 13²) ≈ 18.4 from the centre, beyond the radius of 14.
        QVERIFY(
            !DownloadRowView::buttonAt(makeJob(status), card, b.rect.topLeft() + QPointF(1, 1)));
    }
}

void TestDownloadRowView::border_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("width");

    // The expected colours come from Design, for the same light palette the card is painted with.
    const QPalette p = lightPalette();
    // Only the active card gets a 1.5-wide accent border; the others are 1 wide in a translucent
    // colour.
    QTest::newRow("active") << DownloadStatus::active(progress(0, 0)) << Design::accent(p) << 1.5;
    QTest::newRow("completed") << DownloadStatus::completed(fileUrl) << Design::systemGreen(p, 0.4)
                               << 1.0;
    QTest::newRow("failed") << DownloadStatus::failed("x") << Design::systemOrange(p, 0.4) << 1.0;
    QTest::newRow("queued") << DownloadStatus::queued() << Design::primary(p, 0.12) << 1.0;
    QTest::newRow("cancelled") << DownloadStatus::cancelled() << Design::primary(p, 0.12) << 1.0;
}

void TestDownloadRowView::border()
{
    QFETCH(DownloadStatus, status);
    QFETCH(QColor, colour);
    QFETCH(qreal, width);

    const DownloadJobViewModel job = makeJob(status);
    QCOMPARE(DownloadRowView::borderColor(job, lightPalette()), colour);
    QCOMPARE(DownloadRowView::borderWidth(job), width);

    // The painted outline has that colour: the card's leading edge, half-way down, over white.
    const QSize size(400, DownloadRowView::height(job, 400));
    // Painted over white, so a translucent border shows as a blend with white.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DownloadRowView::paint(painter, QRectF(QPointF(0, 0), size), lightPalette(), job, {});
    }
    // The leftmost pixel at mid-height, where the border runs.
    const QColor edge = image.pixelColor(0, size.height() / 2);
    // The expected pixel is the colour blended over white, channel by channel c * a + (1 - a). A
    // channel of 0 at alpha 0.4 comes out as 0.6, about 153 of 255.
    const qreal a = colour.alphaF();
    const QColor expected = QColor::fromRgbF(
        colour.redF() * a + (1 - a), colour.greenF() * a + (1 - a), colour.blueF() * a + (1 - a));
    // Up to 3 per channel is allowed for antialiasing and rounding.
    QVERIFY2(std::abs(edge.red() - expected.red()) <= 3
            && std::abs(edge.green() - expected.green()) <= 3
            && std::abs(edge.blue() - expected.blue()) <= 3,
        qPrintable(edge.name() + " is not " + expected.name()));
    QCOMPARE(image.pixelColor(4, size.height() / 2), QColor(Qt::white)); // no fill
}

// A track of 300 with a floor of 4. Zero, tiny, negative and NaN fractions all give 4 (0.005 × 300
// = 1.5 is below the floor), and anything from 1 up, infinity included, is capped at 300.
void TestDownloadRowView::barWidth_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<qreal>("width");

    QTest::newRow("nothing yet") << 0.0 << 4.0;
    QTest::newRow("a sliver") << 0.005 << 4.0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 4.0;
    QTest::newRow("negative") << -0.5 << 4.0;
    QTest::newRow("half") << 0.5 << 150.0;
    QTest::newRow("whole") << 1.0 << 300.0;
    QTest::newRow("beyond") << 1.2 << 300.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 300.0;
}

void TestDownloadRowView::barWidth()
{
    QFETCH(double, fraction);
    QFETCH(qreal, width);
    QCOMPARE(DownloadRowView::barWidth(300, fraction), width);
}

void TestDownloadRowView::shimmerSweep()
{
    // A track 500 wide at x 10; the highlight is 200 wide.
    const QRectF track(10, 50, 500, 4);
    // From just beyond the leading edge to just beyond the trailing edge.
    QCOMPARE(DownloadRowView::shimmerRect(track, 0), QRectF(10 - 200, 50, 200, 4));
    // Phase 1 puts the highlight's left edge at the track's right edge, 10 + 500 = 510.
    QCOMPARE(DownloadRowView::shimmerRect(track, 1), QRectF(10 + 500, 50, 200, 4));
    // Halfway, the highlight's centre meets the track's centre, 10 + 250 = 260.
    QCOMPARE(DownloadRowView::shimmerRect(track, 0.5).center().x(), track.center().x());

    // An indeterminate active card, which has a progress track.
    const DownloadJobViewModel running = makeJob(DownloadStatus::active(progress(0, 0)));
    const QRectF card(0, 0, 600, DownloadRowView::height(running, 600));
    const QRectF bar = DownloadRowView::progressTrack(running, card);
    QCOMPARE(bar.height(), 4.0);
    // Inset 12 on both sides, giving a width of 600 - 24 = 576.
    QCOMPARE(bar.left(), 12.0);
    QCOMPARE(bar.width(), 600.0 - 24);
    // Below the top padding, the thumbnail and one spacing.
    QVERIFY(bar.top() >= 12 + 68 + 8);
    // A queued card has no track, so the rect is null.
    QVERIFY(DownloadRowView::progressTrack(makeJob(DownloadStatus::queued()), card).isNull());
}

void TestDownloadRowView::paintsOnlyTheExposedParts()
{
    // A frame of the animation asks for the progress area and the status line only: the header
    // keeps its pixels.
    const DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0.5, 100, 5, 5, 10)));
    // Exposed rects are given in card coordinates, with the card at the origin.
    const QSize size(500, DownloadRowView::height(job, 500));
    const QRectF card(QPointF(0, 0), size);
    const QRectF status = DownloadRowView::statusLine(job, card);
    const QRectF track = DownloadRowView::progressTrack(job, card);
    // The status line lies entirely below the track, so their union covers the progress area and
    // not the header.
    QVERIFY(status.top() > track.bottom());

    // Paints the card over white, limited to the exposed rect; an empty rect paints the whole
    // card, as the image named whole shows.
    auto paint = [&](const QRectF &exposed) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        RowPaintOptions options;
        options.exposedRect = exposed;
        DownloadRowView::paint(painter, card, lightPalette(), job, {}, options);
        return image;
    };
    // 20 up from the thumbnail's centre, a point the full paint covers, as the next check
    // confirms.
    const QPoint inThumbnail
        = DownloadRowView::thumbnailRect(card).center().toPoint() + QPoint(0, -20);
    const QPoint inBar = track.topLeft().toPoint() + QPoint(10, 2);

    const QImage whole = paint({});
    QVERIFY(whole.pixelColor(inThumbnail) != QColor(Qt::white));
    QVERIFY(whole.pixelColor(inBar) != QColor(Qt::white));

    // With only the track and status line exposed, the thumbnail point stays white while the bar
    // point matches the full paint.
    const QImage frame = paint(track.united(status));
    QCOMPARE(frame.pixelColor(inThumbnail), QColor(Qt::white));
    QCOMPARE(frame.pixelColor(inBar), whole.pixelColor(inBar));
}

void TestDownloadRowView::heights()
{
    const DownloadJobViewModel queued = makeJob(DownloadStatus::queued());
    const DownloadJobViewModel running = makeJob(DownloadStatus::active(progress(0.5, 10)));
    const DownloadJobViewModel done = makeJob(DownloadStatus::completed(fileUrl));
    // The height of a queued card at width 600 is the reference the other heights are measured
    // against.
    const int base = DownloadRowView::height(queued, 600);
    // Padding, the thumbnail's height, spacing and the status line at the least.
    QVERIFY(base >= 12 + 68 + 8 + 10 + 12);
    // The progress area adds its 4 points and one more spacing; other statuses add nothing.
    QCOMPARE(DownloadRowView::height(running, 600), base + 12);
    QCOMPARE(DownloadRowView::height(done, 600), base);
    QCOMPARE(DownloadRowView::height(makeJob(DownloadStatus::cancelled()), 600), base);

    // A title too long for one line never makes a card shorter, and a narrow card never
    // shrinks below its thumbnail.
    DownloadJobViewModel longTitle = queued;
    // Eight repetitions, far more than one line holds at width 400 or 100.
    longTitle.title = QString(QStringLiteral("A very long title about a video ")).repeated(8);
    QVERIFY(DownloadRowView::height(longTitle, 400) >= base);
    QVERIFY(DownloadRowView::height(longTitle, 100) >= base);
}

void TestDownloadRowView::header_data()
{
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("done");

    // The done text appears only once completed plus failed reach the total: 3 + 1 of 4 gives "3
    // of 4 done", 2 + 1 of 4 gives nothing, and 0 + 2 of 2 gives "0 of 2 done". Failed jobs count
    // toward finishing but not toward done.
    QTest::newRow("all finished") << 3 << 1 << 4 << "— 4 videos"
                                  << "3 of 4 done";
    QTest::newRow("one still running") << 2 << 1 << 4 << "— 4 videos"
                                       << "";
    // The count keeps the plural even for a single video.
    QTest::newRow("one video, no singular") << 0 << 0 << 1 << "— 1 videos"
                                            << "";
    QTest::newRow("one video done") << 1 << 0 << 1 << "— 1 videos"
                                    << "1 of 1 done";
    QTest::newRow("all failed") << 0 << 2 << 2 << "— 2 videos"
                                << "0 of 2 done";
}

void TestDownloadRowView::header()
{
    QFETCH(int, completed);
    QFETCH(int, failed);
    QFETCH(int, total);
    QFETCH(QString, count);
    QFETCH(QString, done);

    PlaylistJobGroup group;
    group.id = QUuid::createUuid();
    group.title = QStringLiteral("Blender Open Movies");
    group.completedCount = completed;
    group.failedCount = failed;
    group.totalCount = total;
    const PlaylistHeaderView::Content c = PlaylistHeaderView::content(group);
    QCOMPARE(c.title, group.title);
    QCOMPARE(c.countText, count);
    QCOMPARE(c.doneText, done);
}

void TestDownloadRowView::downloadingTextSwitch()
{
    ListFixture f;
    DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0, 0)));
    f.model.appendRow(rowItem(job));

    QCOMPARE(f.shown(0).statusText, "Preparing download…"); // first shown: the wait starts
    // 9999 ms after the first paint, the text has not switched yet.
    f.clock += 9999;
    QCOMPARE(f.shown(0).statusText, "Preparing download…");

    f.clock += 1; // due: the new text starts to fade in over the old one
    DownloadRowContent c = f.shown(0);
    QCOMPARE(c.statusText, "Downloading…");
    QCOMPARE(c.fadingStatusText, "Preparing download…");
    QCOMPARE(c.statusTextOpacity, 0.0);

    // 250 ms into the fade, the new text's opacity lies between 0.3 and 0.7; 500 ms in, it is
    // fully shown and no fading text is left.
    f.clock += 250;
    c = f.shown(0);
    QVERIFY(c.statusTextOpacity > 0.3 && c.statusTextOpacity < 0.7);

    f.clock += 250;
    c = f.shown(0);
    QCOMPARE(c.statusText, "Downloading…");
    QCOMPARE(c.statusTextOpacity, 1.0);
    QVERIFY(c.fadingStatusText.isEmpty());

    // Running with a speed, then indeterminate again: "Downloading…" at once.
    job.status = DownloadStatus::active(progress(0.4, 5000, 20, 400, 1000));
    // A report with a fraction and a speed makes the card determinate.
    setJob(f.model, 0, job);
    QCOMPARE(f.shown(0).status, Status::determinate);
    // Indeterminate again, and the wait was already served for this job, so 40 ms later the card
    // reads "Downloading…" without another 10000 ms.
    job.status = DownloadStatus::active(progress(0, 0));
    setJob(f.model, 0, job);
    f.clock += 40;
    QCOMPARE(f.shown(0).statusText, "Downloading…");

    // A shorter wait, for a second job.
    f.delegate->setDownloadingTextDelay(1000);
    // The new delay applies to this job's wait: it switches 1000 ms after its first paint.
    const DownloadJobViewModel other = makeJob(DownloadStatus::active(progress(0, 0)));
    f.model.appendRow(rowItem(other));
    QCOMPARE(f.shown(1).statusText, "Preparing download…");
    f.clock += 1000;
    QCOMPARE(f.shown(1).statusText, "Downloading…");
}

void TestDownloadRowView::stateFollowsTheJobId()
{
    // The same job in another list (another model and row) keeps its card's state.
    ListFixture f;
    // The job sits at row 1 behind a queued row, so its row number differs from the one it gets in
    // the other model.
    const DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0, 0)));
    f.model.appendRow(rowItem(makeJob(DownloadStatus::queued())));
    f.model.appendRow(rowItem(job));
    // The first paint starts its wait; 10000 ms later the switch is due.
    f.paint(1);
    f.clock += 10000;

    QStandardItemModel finished;
    finished.appendRow(rowItem(job));
    // The same job id at row 0 of another model.
    f.view.setModel(&finished);
    f.paint(finished.index(0, 0));
    // State is looked up by id, so the card reads "Downloading…" there too.
    QCOMPARE(DownloadRowView::content(job, f.delegate->state(job.id)).statusText, "Downloading…");

    // Given no ids to keep, the delegate drops every job's state, and the job's switch is
    // forgotten.
    f.delegate->retainStates({});
    QCOMPARE(f.delegate->state(job.id).showDownloadingText, false);
    // The view gets its own model back before finished, declared after f, goes out of scope.
    f.view.setModel(&f.model);
}

void TestDownloadRowView::checkmarkSpringsOnce()
{
    ListFixture f;
    const DownloadJobViewModel job = makeJob(DownloadStatus::completed(fileUrl));
    f.model.appendRow(rowItem(job));

    // The first paint of a completed card starts the spring at half size.
    f.paint(0);
    QVERIFY(f.delegate->state(job.id).showCompletionAnimation);
    QCOMPARE(f.delegate->state(job.id).checkmarkScale, 0.5);

    qreal previous = 0.5;
    qreal highest = 0;
    // 50 frames of 20 ms, one second in all.
    for (int step = 0; step < 50; ++step) {
        f.clock += 20;
        f.paint(0);
        const qreal scale = f.delegate->state(job.id).checkmarkScale;
        if (step < 5)
            QVERIFY(scale > previous); // springing up
        previous = scale;
        highest = std::max(highest, scale);
    }
    // The spring overshoots a little, peaking between 1.0 and 1.08, and ends exactly at 1.
    QCOMPARE(f.delegate->state(job.id).checkmarkScale, 1.0);
    QVERIFY2(highest > 1.0 && highest < 1.08, qPrintable(QString::number(highest)));

    // Shown again much later (scrolled away and back): no second spring.
    f.clock += 60000;
    // A minute later, with no paint in between, the card stays at full size and the spring does
    // not run again.
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).checkmarkScale, 1.0);
}

void TestDownloadRowView::shimmerRestartsWhenShownAgain()
{
    ListFixture f;
    DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0, 0)));
    f.model.appendRow(rowItem(job));

    // The sweep starts at phase 0 when the card is first shown.
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).shimmerPhase, 0.0);
    for (int i = 0; i < 5; ++i) { // painted every frame while shown
        f.clock += 250;
        f.paint(0);
    }
    // 5 × 250 = 1250 ms, half of the 2500 ms sweep.
    QCOMPARE(f.delegate->state(job.id).shimmerPhase, 0.5);
    // Six more frames reach 2750 ms; 2750 mod 2500 = 250, a tenth of a sweep.
    for (int i = 0; i < 6; ++i) {
        f.clock += 250;
        f.paint(0);
    }
    QCOMPARE(f.delegate->state(job.id).shimmerPhase, 0.1); // the sweep repeats every 2.5 s

    // A determinate report, then the merging report at 1.0, takes the card back to indeterminate,
    // and its sweep starts over at 0.
    job.status = DownloadStatus::active(progress(0.2, 100, 10, 2, 10));
    setJob(f.model, 0, job);
    f.clock += 100;
    f.paint(0);
    job.status = DownloadStatus::active(progress(1.0, 0));
    setJob(f.model, 0, job);
    f.clock += 100;
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).shimmerPhase, 0.0);

    // Off screen for a while, then back: the sweep starts over too.
    f.clock += 700;
    // 700 ms without a paint, longer than the 250 ms gaps above, restarts the sweep.
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).shimmerPhase, 0.0);
}

void TestDownloadRowView::barEasesTowardsNewFraction()
{
    ListFixture f;
    DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0.2, 100, 10, 2, 10)));
    f.model.appendRow(rowItem(job));

    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).displayedFraction, 0.2); // no animation on appearing

    // The new fraction; the first paint after it, with no time passed, still shows 0.2.
    job.status = DownloadStatus::active(progress(0.6, 100, 10, 6, 10));
    setJob(f.model, 0, job);
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).displayedFraction, 0.2);
    double previous = 0.2;
    // 15 frames of 20 ms, 300 ms in all.
    for (int step = 0; step < 15; ++step) {
        f.clock += 20;
        f.paint(0);
        const double shown = f.delegate->state(job.id).displayedFraction;
        QVERIFY(shown > previous || shown == 0.6); // critically damped: no overshoot
        QVERIFY(shown <= 0.6);
        previous = shown;
    }
    QVERIFY(std::abs(previous - 0.6) < 0.01); // most of the way after 0.3 s
    // A further second later, the spring stands exactly at 0.6.
    f.clock += 1000;
    f.paint(0);
    QCOMPARE(f.delegate->state(job.id).displayedFraction, 0.6);

    // A report of NaN takes the bar back to its 4-point start.
    job.status = DownloadStatus::active(progress(std::nan(""), 100, 10, 6, 10));
    setJob(f.model, 0, job);
    f.paint(0); // the bar sets off from where it stands
    f.clock += 1000;
    f.paint(0);
    // On a 500-wide track, the NaN target gives the 4-point floor, as in the barWidth rows.
    QCOMPARE(DownloadRowView::barWidth(500, f.delegate->state(job.id).displayedFraction), 4.0);
}

void TestDownloadRowView::frameTimerRunsOnlyWhileAnimating()
{
    ListFixture f;
    DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0, 0)));
    f.model.appendRow(rowItem(job));
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // QTRY_VERIFY runs the event loop until the delegate's frames start for the indeterminate
    // card.
    QTRY_VERIFY(f.delegate->isAnimating());

    // A queued card has nothing to animate, so the frames stop.
    job.status = DownloadStatus::queued();
    setJob(f.model, 0, job);
    QTRY_VERIFY(!f.delegate->isAnimating());

    // Hidden views animate nothing.
    job.status = DownloadStatus::active(progress(0, 0));
    setJob(f.model, 0, job);
    QTRY_VERIFY(f.delegate->isAnimating());
    // Hiding the view stops the frames even though its card is indeterminate.
    f.view.hide();
    QTRY_VERIFY(!f.delegate->isAnimating());
}

void TestDownloadRowView::barAtRestStopsTheFrames()
{
    // The bar's spring never quite arrives; frames stop once the rest of its way is below what
    // a pixel shows, not a fixed second after each report.
    ListFixture f;
    DownloadJobViewModel job = makeJob(DownloadStatus::active(progress(0.2, 100, 10, 2, 10)));
    f.model.appendRow(rowItem(job));
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // A determinate card at rest: nothing animates until its fraction changes.
    QTRY_VERIFY(!f.delegate->isAnimating());

    job.status = DownloadStatus::active(progress(0.6, 100, 10, 6, 10));
    setJob(f.model, 0, job);
    QTRY_VERIFY(f.delegate->isAnimating());
    // 300 ms of fixture time, then an immediate paint: still short of 0.6, so the frames continue.
    f.clock += 300;
    f.view.viewport()->repaint();
    QVERIFY(f.delegate->isAnimating()); // still a few pixels short
    QVERIFY(f.delegate->state(job.id).displayedFraction < 0.6);

    // Another 300 ms: QTRY_VERIFY lets frames run until the delegate judges the remaining way too
    // small to show; the bar then stands exactly at 0.6.
    f.clock += 300;
    QTRY_VERIFY(!f.delegate->isAnimating());
    QCOMPARE(f.delegate->state(job.id).displayedFraction, 0.6);
}

// Cards waiting with "Preparing download…" repaint their sweeping bars 25 times a second and
// their spinners only when they step to the next spoke; their texts not at all.
void TestDownloadRowView::waitingCardsRepaintOnlyWhatMoves()
{
    // CardListView here, rather than ListFixture's QListView.
    CardListView view;
    QStandardItemModel model;
    auto *delegate = new DownloadListDelegate(&view);
    qint64 clock = 100000; // a spinner step starts here: a step lasts 125 ms
    // The clock is captured by reference, so the additions below reach the delegate.
    delegate->setClock([&clock] { return clock; });
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.setPalette(lightPalette());
    view.resize(640, 480);
    QList<DownloadJobViewModel> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs << makeJob(DownloadStatus::active(progress(0, 0)));
        model.appendRow(rowItem(jobs.last()));
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(delegate->isAnimating());
    QTest::qWait(50); // pending layouts and paints

    QRegion tracks;
    QRegion spinners;
    QRegion texts;
    // For each card, the regions a frame may paint: the track and the spinner, each grown by a
    // pixel for antialiased edges, and the status text, which starts just past the spinner.
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model.index(row, 0);
        const QRectF card = delegate->cardRect(view.visualRect(index), index);
        tracks += DownloadRowView::progressTrack(jobs[row], card)
                      .toAlignedRect()
                      .adjusted(-1, -1, 1, 1);
        const QRect spinner = DownloadRowView::statusSpinnerRect(jobs[row], card).toAlignedRect();
        spinners += spinner.adjusted(-1, -1, 1, 1);
        const QRect line = DownloadRowView::statusLine(jobs[row], card).toAlignedRect();
        // The text region starts the spinner's width plus 4 into the status line, which leaves the
        // spinner out.
        texts += line.adjusted(spinner.width() + 4, 0, 0, 0);
    }
    const auto describe = [](const QRegion &region) {
        const QRect r = region.boundingRect();
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };

    // Within a spinner step: the bars only, all three in one frame.
    {
        PaintRecorder recorder(view.viewport());
        // 100040 stays inside the spinner step that began at 100000 and ends at 100125, so only
        // the tracks repaint.
        clock += 40;
        // Every track is covered, and nothing outside the tracks is painted.
        QTRY_VERIFY(recorder.painted.intersected(tracks) == tracks);
        QVERIFY2(
            (recorder.painted - tracks).isEmpty(), qPrintable(describe(recorder.painted - tracks)));
    }
    // The next step: the spinners too, still no text.
    {
        PaintRecorder recorder(view.viewport());
        // 100140 passes 100125, where the next spinner step begins, so the spinners repaint as
        // well.
        clock += 100;
        QTRY_VERIFY(recorder.painted.intersected(spinners) == spinners);
        QVERIFY2((recorder.painted - tracks - spinners).isEmpty(),
            qPrintable(describe(recorder.painted - tracks - spinners)));
        QVERIFY(!recorder.painted.intersects(texts));
    }
}

void TestDownloadRowView::progressReportRepaintsOnlyItsProgress()
{
    CardListView view;
    QStandardItemModel model;
    auto *delegate = new DownloadListDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.setPalette(lightPalette());
    view.resize(640, 480);
    QList<DownloadJobViewModel> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs << makeJob(DownloadStatus::active(progress(0.5, 100, 10, 5, 10)));
        model.appendRow(rowItem(jobs.last()));
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Three determinate cards at rest, none of them animating.
    QTRY_VERIFY(!delegate->isAnimating());
    QTest::qWait(50); // pending layouts and paints

    const QModelIndex index = model.index(1, 0);
    const QRect item = view.visualRect(index);
    const QRectF card = delegate->cardRect(item, index);
    // The middle card's track and status line, with one pixel of margin around them.
    const QRect progressArea = DownloadRowView::progressTrack(jobs[1], card)
                                   .united(DownloadRowView::statusLine(jobs[1], card))
                                   .toAlignedRect()
                                   .adjusted(-1, -1, 1, 1);
    // A point inside the middle card but outside its progress area, so a full repaint of the card
    // would show up there.
    const QPoint inThumbnail = DownloadRowView::thumbnailRect(card).center().toPoint();

    // A report: the bar eases and the figures change, nothing else of the list is painted
    // again (no new layout either, which would repaint every row).
    {
        PaintRecorder recorder(view.viewport());
        jobs[1].status = DownloadStatus::active(progress(0.7, 100, 10, 7, 10));
        setJob(model, 1, jobs[1]);
        // Waits for any paint first, then for the bar's easing to end, so the recorder holds every
        // frame of the report.
        QTRY_VERIFY(!recorder.painted.isEmpty());
        QTRY_VERIFY(!delegate->isAnimating());
        // The bounding rect of everything painted must lie inside the middle card's progress area.
        QVERIFY2(progressArea.contains(recorder.painted.boundingRect()),
            qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                           .arg(recorder.painted.boundingRect().x())
                           .arg(recorder.painted.boundingRect().y())
                           .arg(recorder.painted.boundingRect().width())
                           .arg(recorder.painted.boundingRect().height())));
    }

    // A new title changes the card's header: the whole card is painted.
    {
        PaintRecorder recorder(view.viewport());
        // A changed title changes the header, so the thumbnail point is repainted too.
        jobs[1].title = QStringLiteral("Sintel");
        setJob(model, 1, jobs[1]);
        QTRY_VERIFY(recorder.painted.contains(inThumbnail));
    }
}

void TestDownloadRowView::sizeHintStacksHeaderAndCard()
{
    ListFixture f;
    PlaylistJobGroup group;
    group.title = QStringLiteral("Blender Open Movies");
    group.totalCount = 4;
    const DownloadJobViewModel job = makeJob(DownloadStatus::queued());
    // Row 0 carries a header; row 1 holds the same job without one.
    f.model.appendRow(rowItem(job, group));
    f.model.appendRow(rowItem(job));

    QStyleOptionViewItem option;
    const int width = f.view.viewport()->width();
    const int card = DownloadRowView::height(job, width);
    // A plain card row is the card's height plus 8.
    QCOMPARE(f.delegate->sizeHint(option, f.model.index(1, 0)), QSize(width, card + 8));
    // A header row adds the header's height and 8 more above the card.
    QCOMPARE(f.delegate->sizeHint(option, f.model.index(0, 0)),
        QSize(width, PlaylistHeaderView::height() + 8 + card + 8));
    // cardRect keeps the item's left and width and moves the card below the header: for an item
    // top of 100, the card starts at 100 + header height + 8, and its height is the card's own.
    QCOMPARE(f.delegate->cardRect(QRect(4, 100, width, 300), f.model.index(0, 0)),
        QRectF(4, 100 + PlaylistHeaderView::height() + 8, width, card));
}

void TestDownloadRowView::click_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<RowButtonKind>("button");
    QTest::addColumn<QString>("signal");

    QTest::newRow("cancel queued")
        << DownloadStatus::queued() << RowButtonKind::cancel << "cancelRequested";
    QTest::newRow("cancel running")
        << DownloadStatus::active(progress(0.5, 10)) << RowButtonKind::cancel << "cancelRequested";
    QTest::newRow("clear failed") << DownloadStatus::failed("x") << RowButtonKind::clearFailed
                                  << "dismissRequested";
    QTest::newRow("play") << DownloadStatus::completed(fileUrl) << RowButtonKind::play
                          << "openRequested";
    QTest::newRow("reveal") << DownloadStatus::completed(fileUrl) << RowButtonKind::reveal
                            << "revealRequested";
    QTest::newRow("clear completed") << DownloadStatus::completed(fileUrl)
                                     << RowButtonKind::clearCompleted << "dismissRequested";
}

void TestDownloadRowView::click()
{
    QFETCH(DownloadStatus, status);
    QFETCH(RowButtonKind, button);
    QFETCH(QString, signal);

    ListFixture f;
    PlaylistJobGroup group;
    group.title = QStringLiteral("Blender Open Movies");
    group.totalCount = 2;
    // A queued row comes first, so the card under test sits in row 1 with a header above it, and
    // its button positions depend on cardRect's offsets.
    f.model.appendRow(rowItem(makeJob(DownloadStatus::queued())));
    const DownloadJobViewModel job = makeJob(status);
    f.model.appendRow(rowItem(job, group));
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));

    QSignalSpy cancel(f.delegate, &DownloadListDelegate::cancelRequested);
    QSignalSpy dismiss(f.delegate, &DownloadListDelegate::dismissRequested);
    QSignalSpy open(f.delegate, &DownloadListDelegate::openRequested);
    QSignalSpy reveal(f.delegate, &DownloadListDelegate::revealRequested);

    const QModelIndex index = f.model.index(1, 0);
    QPointF centre;
    // The button's centre comes from the delegate's own layout for that item.
    for (const RowButton &b : f.delegate->buttons(f.view.visualRect(index), index)) {
        if (b.kind == button)
            centre = b.rect.center();
    }
    // A null centre would mean the card has no button of the kind asked for.
    QVERIFY(!centre.isNull());
    QTest::mouseMove(f.view.viewport(), centre.toPoint());
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, centre.toPoint());

    // Only the expected signal fires, and only once.
    QCOMPARE(cancel.count(), signal == "cancelRequested" ? 1 : 0);
    QCOMPARE(dismiss.count(), signal == "dismissRequested" ? 1 : 0);
    QCOMPARE(open.count(), signal == "openRequested" ? 1 : 0);
    QCOMPARE(reveal.count(), signal == "revealRequested" ? 1 : 0);
    // Ids for cancel and dismiss, the file's URL for open and reveal.
    if (!cancel.isEmpty())
        QCOMPARE(cancel.first().first().toUuid(), job.id);
    if (!dismiss.isEmpty())
        QCOMPARE(dismiss.first().first().toUuid(), job.id);
    if (!open.isEmpty())
        QCOMPARE(open.first().first().toUrl(), fileUrl);
    if (!reveal.isEmpty())
        QCOMPARE(reveal.first().first().toUrl(), fileUrl);

    // The card body is no button.
    const QRectF card = f.delegate->cardRect(f.view.visualRect(index), index);
    // 200 in from the card's left and 14 above its bottom, a point on the card with no button, so
    // the total stays at 1.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
        (card.topLeft() + QPointF(200, card.height() - 14)).toPoint());
    QCOMPARE(cancel.count() + dismiss.count() + open.count() + reveal.count(), 1);
}

void TestDownloadRowView::releaseAwayFromButtonDoesNothing()
{
    ListFixture f;
    const DownloadJobViewModel job = makeJob(DownloadStatus::queued());
    f.model.appendRow(rowItem(job));
    f.model.appendRow(rowItem(makeJob(DownloadStatus::queued())));
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QSignalSpy cancel(f.delegate, &DownloadListDelegate::cancelRequested);

    // Row 0's first button, the queued card's cancel.
    const QModelIndex index = f.model.index(0, 0);
    const QPoint centre
        = f.delegate->buttons(f.view.visualRect(index), index).first().rect.center().toPoint();
    // Pressed on the button, released beside it in the same card, then on the next card.
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, centre);
    // Released 60 px to the left of the centre, still on the same card.
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, centre - QPoint(60, 0));
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, centre);
    // Released on the centre of the next card.
    QTest::mouseRelease(
        f.view.viewport(), Qt::LeftButton, {}, f.view.visualRect(f.model.index(1, 0)).center());
    // Neither press and release pair may emit cancelRequested.
    QCoreApplication::processEvents();
    QCOMPARE(cancel.count(), 0);

    // And the next full click still works.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, centre);
    // A press and release on the same button still cancels, so the abandoned presses left no state
    // behind.
    QCOMPARE(cancel.count(), 1);
}

void TestDownloadRowView::renderSheet()
{
    // Every state, light and dark, at 1x and 2x, for a person to look at:
    // <build>/tests/cards/cards-<palette>@<ratio>x.png.
    struct Entry
    {
        DownloadJobViewModel job;
        DownloadRowState state;
        RowPaintOptions options;
        std::optional<PlaylistJobGroup> header;
    };
    QList<Entry> entries;
    // A drawn 320 by 180 landscape, so the sheet needs no network and no files.
    QImage thumbnail(320, 180, QImage::Format_RGB32);
    {
        QPainter p(&thumbnail);
        QLinearGradient sky(0, 0, 0, 180);
        sky.setColorAt(0, QColor(0x6C, 0xB4, 0xEE));
        sky.setColorAt(1, QColor(0xF4, 0xD0, 0x8C));
        p.fillRect(thumbnail.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3E, 0x7B, 0x3A));
        p.drawEllipse(QRectF(-60, 110, 260, 140));
        p.setBrush(QColor(0x55, 0x99, 0x4C));
        p.drawEllipse(QRectF(140, 120, 260, 140));
    }
    RowPaintOptions withImage;
    // Options for the three thumbnail phases the sheet shows: an image, loading and failure.
    withImage.thumbnail = { ThumbnailLoader::Phase::success, thumbnail };
    RowPaintOptions loading;
    loading.thumbnail.phase = ThumbnailLoader::Phase::loading;
    RowPaintOptions unavailable;
    unavailable.thumbnail.phase = ThumbnailLoader::Phase::failure;

    // A group whose four videos are all finished, 3 done and 1 failed, for the one header on the
    // sheet.
    PlaylistJobGroup group;
    group.title = QStringLiteral("Blender Open Movies — the complete collection");
    group.totalCount = 4;
    group.completedCount = 3;
    group.failedCount = 1;

    // Every sheet job gets a thumbnail link; the queued one has it removed again.
    auto job = [](const DownloadStatus &status) {
        DownloadJobViewModel j = makeJob(status);
        j.thumbnailURL = QUrl(QStringLiteral("https://i.example.com/vi/aqz/hqdefault.jpg"));
        return j;
    };
    // A frozen moment of the preparing animations.
    DownloadRowState preparing;
    preparing.shimmerPhase = 0.45;
    preparing.spinnerPhase = 0.3;
    entries.append({ job(DownloadStatus::active(progress(0, 0))), preparing, loading, {} });
    // Halfway through the text switch.
    DownloadRowState switching = preparing;
    switching.showDownloadingText = true;
    switching.downloadingTextFade = 0.5;
    entries.append({ job(DownloadStatus::active(progress(0, 0))), switching, withImage, {} });
    // Merging: active at 1.0 with no speed.
    entries.append({ job(DownloadStatus::active(progress(1.0, 0))), preparing, withImage, {} });
    DownloadJobViewModel running
        = job(DownloadStatus::active(progress(0.456, 1572864, 3725, 56300000, 123456789)));
    running.title = QStringLiteral("Big Buck Bunny 60fps 4K - Official Blender Foundation release, "
                                   "remastered with the original soundtrack and credits");
    entries.append({ running, {}, withImage, group });
    // A speed but no fraction or sizes.
    entries.append({ job(DownloadStatus::active(progress(0, 2048, 0, 0, 0))), {}, withImage, {} });
    // A queued card with the title and every optional fact removed.
    DownloadJobViewModel queued = job(DownloadStatus::queued());
    queued.title.clear();
    queued.channelName.reset();
    queued.fileSize.reset();
    queued.duration.reset();
    queued.thumbnailURL.reset();
    entries.append({ queued, {}, {}, {} });
    DownloadJobViewModel done = job(DownloadStatus::completed(fileUrl));
    done.actualHeight = 1080;
    DownloadRowState doneState;
    // The completion spring at rest at full size.
    doneState.showCompletionAnimation = true;
    doneState.checkmarkScale = 1;
    RowPaintOptions hovered = withImage;
    // One button drawn hovered here, another drawn pressed below.
    hovered.hoveredButton = RowButtonKind::reveal;
    entries.append({ done, doneState, hovered, {} });
    DownloadJobViewModel audio = job(DownloadStatus::completed(fileUrl));
    audio.quality = VideoQuality::audio_only;
    audio.format = DownloadFormat::mp3;
    audio.channelName
        = QStringLiteral("Blender Studio and friends with a rather long channel name");
    RowPaintOptions pressed = withImage;
    pressed.pressedButton = RowButtonKind::play;
    entries.append({ audio, doneState, pressed, {} });
    entries.append({ job(DownloadStatus::failed(QStringLiteral(
                         "ERROR: [youtube] aqz-KE-bpKQ: Video unavailable. This video is not "
                         "available in your country"))),
        {}, unavailable, {} });
    entries.append({ job(DownloadStatus::cancelled()), {}, withImage, {} });

    const int width = 640;
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/cards");
    QVERIFY(QDir().mkpath(folder));
    const struct
    {
        const char *name;
        QPalette palette;
    } palettes[] = { { "light", lightPalette() }, { "dark", darkPalette() } };
    // Two palettes at two pixel ratios make four sheets.
    for (const auto &[name, palette] : palettes) {
        for (const int ratio : { 1, 2 }) {
            // 8 of margin on top, then for each entry a header row when it has one and the card,
            // each followed by 8.
            int height = 8;
            for (const Entry &e : entries) {
                if (e.header)
                    height += PlaylistHeaderView::height() + 8;
                // Cards are width - 16 = 624 wide, leaving 8 of margin on each side.
                height += DownloadRowView::height(e.job, width - 16) + 8;
            }
            QImage sheet(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter works in logical coordinates while the pixels double
            // at 2x.
            sheet.setDevicePixelRatio(ratio);
            sheet.fill(palette.color(QPalette::Window));
            {
                QPainter p(&sheet);
                qreal y = 8;
                for (const Entry &e : entries) {
                    if (e.header) {
                        PlaylistHeaderView::paint(p,
                            QRectF(8, y, width - 16, PlaylistHeaderView::height()), palette,
                            *e.header);
                        y += PlaylistHeaderView::height() + 8;
                    }
                    const int h = DownloadRowView::height(e.job, width - 16);
                    DownloadRowView::paint(
                        p, QRectF(8, y, width - 16, h), palette, e.job, e.state, e.options);
                    y += h + 8;
                }
            }
            const QString file = QStringLiteral("%1/cards-%2@%3x.png").arg(folder, name).arg(ratio);
            QVERIFY(sheet.save(file));
            // Read back to confirm that the file holds the full physical size.
            QCOMPARE(QImage(file).size(), QSize(width, height) * ratio);
        }
    }
}

// In the job column, assistive technologies find each card in sight by its title, and its buttons
// with their names, hints and a press action.
void TestDownloadRowView::jobCardsAreAccessible()
{
    JobListView view;
    QStandardItemModel model;
    auto *delegate = new DownloadListDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(640, 480);
    const DownloadJobViewModel queued = makeJob(DownloadStatus::queued());
    const DownloadJobViewModel done = makeJob(DownloadStatus::completed(fileUrl));
    for (const DownloadJobViewModel &job : { queued, done })
        model.appendRow(rowItem(job));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy dismiss(delegate, &DownloadListDelegate::dismissRequested);

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Downloads list"));
    // Both rows are children of the list, in row order.
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface *card = list->child(1);
    // A card's name is the job's title, a comma, then its status text.
    QCOMPARE(card->text(QAccessible::Name), done.title + QStringLiteral(", Download complete"));
    QStringList names;
    for (int i = 0; i < card->childCount(); ++i)
        names << card->child(i)->text(QAccessible::Name);
    QCOMPARE(names, QStringList({ "Play video", "Reveal in File Manager", "Clear from list" }));
    QCOMPARE(card->child(2)->text(QAccessible::Description),
        QStringLiteral("Removes this item from the downloads list, keeps it in History"));
    QCOMPARE(list->child(0)->childCount(), 1); // the queued card's cancel button
    // Pressing the third button through its accessibility action dismisses the completed job.
    card->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(dismiss.count(), 1);
    QCOMPARE(dismiss.first().first().toUuid(), done.id);
}

QTEST_MAIN(TestDownloadRowView)
#include "tst_downloadrowview.moc"
