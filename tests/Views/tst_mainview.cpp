#include "ManagerHarness.h"
#include "ScreenRenders.h"
#include "ViewModels/DownloadViewModel.h"
#include "Views/Design.h"
#include "Views/ErrorBannerView.h"
#include "Views/MainView.h"
#include "Views/ProminentButton.h"
#include "Views/QualityPickerView.h"
#include "Views/URLInputView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString playlistLink = QStringLiteral("https://www.youtube.com/playlist?list=PL9");

using ScreenRenders::darkPalette;
using ScreenRenders::lightPalette;

} // namespace

// The downloads screen over the real view model and a real download manager whose yt-dlp is the
// scripted fake, shown in an active window.
class MainViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManagerHarness> m_harness;
    std::unique_ptr<DownloadViewModel> m_model;
    std::unique_ptr<MainView> m_view;

    template <typename T = QWidget> T *named(const QString &name) const
    {
        T *found = nullptr;
        const auto candidates = m_view->findChildren<T *>();
        for (T *widget : candidates) {
            if (widget->accessibleName() != name || !widget->isVisibleTo(m_view.get()))
                continue;
            if (found)
                qFatal("two controls named %s", qPrintable(name));
            found = widget;
        }
        return found;
    }

    ProminentButton *downloadButton() const
    {
        return qobject_cast<ProminentButton *>(
            named<QPushButton>(QStringLiteral("Download video")));
    }
    QPlainTextEdit *editor() const
    {
        return named<QPlainTextEdit>(QStringLiteral("Video URL input"));
    }
    URLInputView *field() const { return m_view->findChild<URLInputView *>(); }
    QAbstractButton *segment(const QString &name) const { return named<QAbstractButton>(name); }
    QComboBox *qualityMenu() const
    {
        return named<QComboBox>(QStringLiteral("Video quality selection"));
    }
    QualityPickerView *qualityPicker() const { return m_view->findChild<QualityPickerView *>(); }

    // Every job the view model shows, in all three lists.
    QStringList jobLinks() const
    {
        QStringList links;
        for (const auto *list : { &m_model->queuedDownloads(), &m_model->activeDownloads(),
                 &m_model->completedDownloads() }) {
            for (const DownloadJobViewModel &job : *list)
                links.append(job.url);
        }
        return links;
    }

    void showView()
    {
        m_view->resize(640, 480);
        m_view->show();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    void pressDownloadShortcut(QWidget *target, Qt::Key key = Qt::Key_Return)
    {
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter
            ? Qt::ControlModifier | Qt::KeypadModifier
            : Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::keyClick(target, key, modifiers);
    }

    // A playlist listing that waits for release("gate") and then fails or lists one entry; the
    // entry's download run fails at once.
    void holdListing(bool succeeds)
    {
        QStringList script { QStringLiteral("if-arg --flat-playlist await ")
            + m_harness->path(QStringLiteral("gate")) };
        if (succeeds) {
            script.append(QStringLiteral("if-arg --flat-playlist out {\"url\":"
                                         "\"https://example.com/entry/1\",\"title\":\"Entry 1\","
                                         "\"playlist_title\":\"Mix\"}"));
        } else {
            script.append(QStringLiteral("if-arg --flat-playlist err ERROR: private playlist"));
            script.append(QStringLiteral("if-arg --flat-playlist exit 1"));
        }
        script.append(QStringLiteral("if-arg --newline exit 1"));
        m_harness->fake().setScript(script);
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ViewAnimation::setEnabled(false);
    }

    void init()
    {
        ErrorBannerView::setAutoDismissInterval(1h);
        m_harness = std::make_unique<ManagerHarness>();
        m_harness->fake().setScript({ QStringLiteral("exit 1") });
        m_model = std::make_unique<DownloadViewModel>(m_harness->manager());
        m_view = std::make_unique<MainView>(*m_model, nullptr);
        showView();
    }

    void cleanup()
    {
        m_view.reset();
        m_harness->release(QStringLiteral("gate"));
        QVERIFY(m_harness->drain());
        m_model.reset();
        m_harness.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- Download button and Ctrl+Return ---

    void downloadEnabledRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("submittedLink");
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("blanks and line breaks") << QStringLiteral("  \n\t") << false << QString();
        QTest::newRow("one character") << QStringLiteral("x") << true << QStringLiteral("x");
        QTest::newRow("link with blanks around")
            << QStringLiteral(" https://a.b ") << true << QStringLiteral("https://a.b");
    }

    // Ctrl+Return in the editor submits exactly when the button is enabled, and only once.
    void downloadEnabledRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, submittedLink);

        // As pasted.
        editor()->setFocus();
        editor()->insertPlainText(text);
        QCOMPARE(m_model->urlInput(), text);
        QCOMPARE(downloadButton()->isEnabled(), enabled);

        pressDownloadShortcut(editor());
        pressDownloadShortcut(editor());
        if (!enabled) {
            // No submission ran (it would have said "Please enter a valid URL"), and the
            // shortcut added no line to the field.
            QVERIFY(!m_model->errorMessage());
            QCOMPARE(editor()->toPlainText(), text);
            QVERIFY(!m_view->isSubmitting());
            QTest::qWait(50);
            QVERIFY(jobLinks().isEmpty());
            return;
        }
        QTRY_COMPARE(jobLinks(), QStringList { submittedLink });
        QCOMPARE(m_model->urlInput(), QString());
        QCOMPARE(editor()->toPlainText(), QString());
        QVERIFY(!downloadButton()->isEnabled());
        QVERIFY(!m_model->errorMessage());
    }

    void shortcutReachesTheButtonFromAnywhere_data()
    {
        QTest::addColumn<QString>("focus"); // accessible name of the focused control
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("editor, Return") << QStringLiteral("Video URL input") << Qt::Key_Return;
        QTest::newRow("editor, keypad Enter") << QStringLiteral("Video URL input") << Qt::Key_Enter;
        QTest::newRow("format switch") << QStringLiteral("MP3") << Qt::Key_Return;
        QTest::newRow("quality menu")
            << QStringLiteral("Video quality selection") << Qt::Key_Return;
    }

    void shortcutReachesTheButtonFromAnywhere()
    {
        QFETCH(QString, focus);
        QFETCH(Qt::Key, key);
        m_model->setUrlInput(QStringLiteral("https://example.com/v/1"));
        QWidget *target = named(focus);
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        pressDownloadShortcut(target, key);
        QTRY_COMPARE(jobLinks(), QStringList { QStringLiteral("https://example.com/v/1") });
        QCOMPARE(m_model->urlInput(), QString());
    }

    // On a screen that is not shown (another section is), Ctrl+Return submits nothing.
    void shortcutSleepsWhileTheScreenIsHidden()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(other);
        m_view->setParent(&window);
        layout->addWidget(m_view.get());
        auto detach = qScopeGuard([this] { m_view->setParent(nullptr); });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        m_model->setUrlInput(QStringLiteral("https://example.com/v/1"));
        m_view->hide();
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        pressDownloadShortcut(other);
        QTest::qWait(50);
        QVERIFY(jobLinks().isEmpty());
        QCOMPARE(m_model->urlInput(), QStringLiteral("https://example.com/v/1"));

        m_view->show();
        pressDownloadShortcut(other);
        QTRY_COMPARE(jobLinks(), QStringList { QStringLiteral("https://example.com/v/1") });
    }

    void clickSubmitsWithTheChosenQualityAndFormat()
    {
        editor()->insertPlainText(QStringLiteral("https://example.com/a\nhttps://example.com/b"));
        QTest::mouseClick(segment(QStringLiteral("MP3")), Qt::LeftButton);
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(jobLinks(),
            QStringList({ QStringLiteral("https://example.com/a"),
                QStringLiteral("https://example.com/b") }));
        for (const auto *list : { &m_model->queuedDownloads(), &m_model->activeDownloads(),
                 &m_model->completedDownloads() }) {
            for (const DownloadJobViewModel &job : *list) {
                QCOMPARE(job.format, DownloadFormat::mp3);
                QCOMPARE(job.quality, VideoQuality::audio_only);
            }
        }
        QCOMPARE(m_model->selectedQuality(), VideoQuality::standard720p);
    }

    // --- A submission that takes time ---

    void submittingLocksTheScreen_data()
    {
        QTest::addColumn<bool>("listingSucceeds");
        QTest::newRow("listing fails: the text stays") << false;
        QTest::newRow("listing succeeds: the field empties") << true;
    }

    void submittingLocksTheScreen()
    {
        QFETCH(bool, listingSucceeds);
        holdListing(listingSucceeds);
        QTest::keyClicks(editor(), playlistLink);
        QVERIFY(!downloadButton()->isBusy());

        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QVERIFY(m_view->isSubmitting());
        QVERIFY(downloadButton()->isBusy());
        QVERIFY(downloadButton()->isSpinning());
        QVERIFY(!downloadButton()->isEnabled());
        QVERIFY(editor()->isReadOnly());

        // Typing, a second Ctrl+Return and a second click change nothing meanwhile.
        editor()->setFocus();
        QTest::keyClicks(editor(), QStringLiteral("more"));
        QCOMPARE(editor()->toPlainText(), playlistLink);
        QCOMPARE(m_model->urlInput(), playlistLink);
        pressDownloadShortcut(editor());
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(m_view->isSubmitting());
        QVERIFY(downloadButton()->isSpinning());

        m_harness->release(QStringLiteral("gate"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->isSubmitting(), 10000);
        QVERIFY(!downloadButton()->isBusy());
        QVERIFY(!downloadButton()->isSpinning());
        QVERIFY(!editor()->isReadOnly());
        if (listingSucceeds) {
            QCOMPARE(editor()->toPlainText(), QString());
            QVERIFY(!downloadButton()->isEnabled());
            QVERIFY(!m_model->errorMessage());
            QCOMPARE(m_model->playlistGroups().size(), 1);
        } else {
            QCOMPARE(editor()->toPlainText(), playlistLink);
            QVERIFY(downloadButton()->isEnabled());
            QVERIFY(m_model->errorMessage());
            QVERIFY(m_view->errorBanner());
            QCOMPARE(m_view->errorBanner()->message(), *m_model->errorMessage());
            QVERIFY(m_model->playlistGroups().isEmpty());
        }
    }

    // The submission goes on in the view model when the screen goes away meanwhile.
    void screenClosedDuringASubmission()
    {
        holdListing(false);
        m_model->setUrlInput(playlistLink);
        QTest::mouseClick(downloadButton(), Qt::LeftButton);
        QVERIFY(m_view->isSubmitting());
        m_view.reset();
        m_harness->release(QStringLiteral("gate"));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->errorMessage().has_value(), 10000);
        QCOMPARE(m_model->urlInput(), playlistLink);

        // A screen built afterwards starts idle.
        m_view = std::make_unique<MainView>(*m_model, nullptr);
        showView();
        QVERIFY(!m_view->isSubmitting());
        QVERIFY(downloadButton()->isEnabled());
        QVERIFY(!editor()->isReadOnly());
        QCOMPARE(editor()->toPlainText(), playlistLink);
        QVERIFY(m_view->errorBanner());
    }

    // --- The job list's actions ---

    void jobListActionsReachTheViewModel()
    {
        m_harness->fake().setScript({ QStringLiteral("if-arg --newline await ")
            + m_harness->path(QStringLiteral("gate")) });
        m_model->setUrlInput(QStringLiteral("https://example.com/v/1"));
        m_view->submitDownload();
        QTRY_COMPARE(m_model->activeDownloads().size(), 1);
        const QUuid id = m_model->activeDownloads().first().id;

        m_view->cancelDownload(id);
        QTRY_COMPARE(m_model->completedDownloads().size(), 1);
        QVERIFY(m_model->completedDownloads().first().status.isCancelled());
        QVERIFY(!m_model->errorMessage());

        m_view->dismissDownload(id);
        QVERIFY(m_model->completedDownloads().isEmpty());

        // A job the manager does not hold: the refusal shows in the banner.
        m_view->cancelDownload(QUuid::createUuid());
        QTRY_VERIFY(m_view->errorBanner());
        QVERIFY(m_view->errorBanner()->message().startsWith(
            QStringLiteral("Failed to cancel download: ")));
    }

    // --- Quality menu and format switch ---

    void mp3DimsTheQualityMenuAndKeepsItsChoice()
    {
        QComboBox *menu = qualityMenu();
        QVERIFY(menu);
        QCOMPARE(menu->count(), 8);
        QCOMPARE(menu->itemText(0), QStringLiteral("Audio Only"));
        QCOMPARE(menu->itemText(7), QStringLiteral("8K (4320p)"));
        QCOMPARE(menu->currentText(), QStringLiteral("720p"));

        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(m_model->selectedQuality(), VideoQuality::high1080p);

        QTest::mouseClick(segment(QStringLiteral("MP3")), Qt::LeftButton);
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp3);
        QVERIFY(!qualityPicker()->isEnabled());
        QCOMPARE(qualityPicker()->opacity(), 0.5);
        QCOMPARE(m_model->selectedQuality(), VideoQuality::high1080p);
        QCOMPARE(menu->currentText(), QStringLiteral("1080p"));

        QTest::mouseClick(segment(QStringLiteral("MP4")), Qt::LeftButton);
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp4);
        QVERIFY(qualityPicker()->isEnabled());
        QCOMPARE(qualityPicker()->opacity(), 1.0);
        QCOMPARE(menu->currentText(), QStringLiteral("1080p"));
        QCOMPARE(m_model->selectedQuality(), VideoQuality::high1080p);
    }

    void qualityMenuFadesWithTheSwitch()
    {
        ViewAnimation::setEnabled(true);
        auto restore = qScopeGuard([] { ViewAnimation::setEnabled(false); });
        QTest::mouseClick(segment(QStringLiteral("MP3")), Qt::LeftButton);
        QVERIFY(qualityPicker()->opacity() > 0.5);
        QTRY_COMPARE(qualityPicker()->opacity(), 0.5);
    }

    void formatSwitchFollowsTheModelKeyboardAndAccessibility()
    {
        QAbstractButton *mp4 = segment(QStringLiteral("MP4"));
        QAbstractButton *mp3 = segment(QStringLiteral("MP3"));
        QVERIFY(mp4 && mp3);
        QVERIFY(named(QStringLiteral("Output format selection")));
        auto checked = [](QAbstractButton *button) {
            return QAccessible::queryAccessibleInterface(button)->state().checked == 1;
        };
        QVERIFY(checked(mp4) && !checked(mp3));

        mp4->setFocus(Qt::TabFocusReason);
        QTest::keyClick(mp4, Qt::Key_Right);
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp3);
        QVERIFY(mp3->hasFocus());
        QVERIFY(!checked(mp4) && checked(mp3));

        QTest::keyClick(mp3, Qt::Key_Right); // already the last: stays
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp3);

        m_model->setSelectedFormat(DownloadFormat::mp4);
        QVERIFY(mp4->isChecked() && !mp3->isChecked());
        QVERIFY(qualityPicker()->isEnabled());

        QTest::keyClick(mp4, Qt::Key_Space);
        QCOMPARE(m_model->selectedFormat(), DownloadFormat::mp4);
    }

    // --- Error banner ---

    void bannerFollowsTheErrorMessage()
    {
        QVERIFY(!m_view->errorBanner());
        const int fieldTopAlone = field()->mapTo(m_view.get(), QPoint(0, 0)).y();

        m_model->setErrorMessage(QStringLiteral("Something broke"));
        ErrorBannerView *banner = m_view->errorBanner();
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        QTRY_VERIFY(field()->mapTo(m_view.get(), QPoint(0, 0)).y() > fieldTopAlone);
        const int bannerBottom = banner->mapTo(m_view.get(), QPoint(0, banner->height())).y();
        QCOMPARE(field()->mapTo(m_view.get(), QPoint(0, 0)).y() - bannerBottom, 8);
        QCOMPARE(banner->mapTo(m_view.get(), QPoint(0, 0)).y(), MainView::contentPadding);

        // A notification: assistive technologies announce it when it shows.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(banner);
        QCOMPARE(face->role(), QAccessible::Notification);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Error: Something broke"));

        // A new text shows in the same banner.
        m_model->setErrorMessage(QStringLiteral("Something else"));
        QCOMPARE(m_view->errorBanner(), banner);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Error: Something else"));

        QAbstractButton *dismiss = named<QAbstractButton>(QStringLiteral("Dismiss error"));
        QVERIFY(dismiss);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QVERIFY(!m_model->errorMessage());
        QVERIFY(!m_view->errorBanner());
        QVERIFY(!banner->isVisible());
        QVERIFY(!banner->isAutoDismissPending());
        QTRY_COMPARE(field()->mapTo(m_view.get(), QPoint(0, 0)).y(), fieldTopAlone);

        // Cleared elsewhere (a new submission), it goes as well.
        m_model->setErrorMessage(QStringLiteral("Again"));
        QVERIFY(m_view->errorBanner());
        m_model->setErrorMessage(std::nullopt);
        QVERIFY(!m_view->errorBanner());
    }

    // With motion on, the banner moves in from the top and the field moves down with it; removed,
    // it is gone at once while the space it took closes smoothly.
    void bannerSlidesInAndOut()
    {
        ViewAnimation::setEnabled(true);
        auto restore = qScopeGuard([] { ViewAnimation::setEnabled(false); });
        auto fieldTop = [this] { return field()->mapTo(m_view.get(), QPoint(0, 0)).y(); };
        const int alone = fieldTop();

        m_model->setErrorMessage(QStringLiteral("Something broke"));
        ErrorBannerView *banner = m_view->errorBanner();
        QVERIFY(banner && banner->isVisible());
        const int full = alone + banner->heightForWidth(banner->width()) + 8;
        QTest::qWait(30);
        QVERIFY2(fieldTop() < full, qPrintable(QString::number(fieldTop())));
        QTRY_COMPARE(fieldTop(), full);
        QCOMPARE(banner->mapTo(m_view.get(), QPoint(0, 0)).y(), MainView::contentPadding);

        m_model->setErrorMessage(std::nullopt);
        QVERIFY(!m_view->errorBanner());
        QVERIFY(!banner->isVisible());
        QTest::qWait(30);
        QVERIFY(fieldTop() > alone);
        QTRY_COMPARE(fieldTop(), alone);
    }

    // The same error again while the banner shows (",," submitted twice): the banner that shows
    // it stands as wide and as opaque as the first, in the same place, and its timer starts anew;
    // the focus stays in the link field. Measured from the rendered screen.
    void bannerShownAgainKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("still") << false;
        QTest::newRow("animated") << true;
    }

    void bannerShownAgainKeepsItsPlace()
    {
        QFETCH(bool, animated);
        ViewAnimation::setEnabled(animated);
        auto restore = qScopeGuard([] { ViewAnimation::setEnabled(false); });
        ErrorBannerView::setAutoDismissInterval(10s);
        showView();
        editor()->setFocus();
        QTRY_VERIFY(editor()->hasFocus());
        QTest::keyClicks(editor(), QStringLiteral(",,"));
        QCOMPARE(m_model->urlInput(), QStringLiteral(",,"));

        const auto bannerPicture = [this] {
            ErrorBannerView *banner = m_view->errorBanner();
            const QRect area(banner->mapTo(m_view.get(), QPoint(0, 0)), banner->size());
            return m_view->grab(area).toImage();
        };
        pressDownloadShortcut(editor());
        QTRY_VERIFY(m_view->errorBanner());
        QTRY_COMPARE(
            m_view->errorBanner()->mapTo(m_view.get(), QPoint(0, 0)).y(), MainView::contentPadding);
        QTest::qWait(animated ? 600 : 50);
        const int fieldTop = field()->mapTo(m_view.get(), QPoint(0, 0)).y();
        QCOMPARE(m_view->errorBanner()->width(), field()->width());
        const QSize size = m_view->errorBanner()->size();
        const QImage first = bannerPicture();
        QTest::qWait(300);

        pressDownloadShortcut(editor());
        QTRY_VERIFY(m_view->errorBanner());
        QCOMPARE(
            m_model->errorMessage(), std::optional(QStringLiteral("Please enter a valid URL")));
        ErrorBannerView *again = m_view->errorBanner();
        QVERIFY(again->isVisible());
        QVERIFY(again->autoDismissRemaining() > 10s - 250ms);
        for (int wait : { 0, 100, 600 }) {
            QTest::qWait(wait);
            QCOMPARE(m_view->errorBanner(), again);
            QCOMPARE(again->size(), size);
            QCOMPARE(again->mapTo(m_view.get(), QPoint(0, 0)).y(), MainView::contentPadding);
            QCOMPARE(field()->mapTo(m_view.get(), QPoint(0, 0)).y(), fieldTop);
        }
        QCOMPARE(bannerPicture(), first);
        QVERIFY(editor()->hasFocus());
    }

    // "Dismiss error" follows the link field in the keyboard order, before the controls row,
    // whenever the banner comes; Shift+Tab goes back the same way.
    void dismissErrorFollowsTheField()
    {
        showView();
        for (int round = 0; round < 2; ++round) {
            m_model->setErrorMessage(QStringLiteral("Something broke"));
            QAbstractButton *dismiss = m_view->errorBanner()->dismissButton();
            editor()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(editor()->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), dismiss);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), qualityMenu());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), dismiss);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), editor());
            m_model->setErrorMessage(std::nullopt);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void bannerDismissesItself()
    {
        ErrorBannerView::setAutoDismissInterval(30ms);
        QSignalSpy changes(m_model.get(), &DownloadViewModel::errorMessageChanged);
        m_model->setErrorMessage(QStringLiteral("Gone soon"));
        QVERIFY(m_view->errorBanner()->isAutoDismissPending());
        QTRY_VERIFY(!m_model->errorMessage());
        QVERIFY(!m_view->errorBanner());
        QCOMPARE(changes.count(), 2);
    }

    void bannerTimerIsNotRestartedByANewText()
    {
        ErrorBannerView::setAutoDismissInterval(10s);
        m_model->setErrorMessage(QStringLiteral("First"));
        ErrorBannerView *banner = m_view->errorBanner();
        QTest::qWait(300);
        m_model->setErrorMessage(QStringLiteral("Second"));
        QCOMPARE(m_view->errorBanner(), banner);
        QVERIFY(banner->isAutoDismissPending());
        QVERIFY(banner->autoDismissRemaining() <= 10s - 250ms);
    }

    void bannerTimerStopsOffScreenAndRestartsOnReturn()
    {
        ErrorBannerView::setAutoDismissInterval(10s);
        m_model->setErrorMessage(QStringLiteral("Still here"));
        ErrorBannerView *banner = m_view->errorBanner();
        QTest::qWait(300);
        QVERIFY(banner->autoDismissRemaining() <= 10s - 250ms);

        m_view->hide();
        QVERIFY(!banner->isAutoDismissPending());
        m_view->show();
        QCOMPARE(m_view->errorBanner(), banner);
        QVERIFY(banner->isAutoDismissPending());
        QVERIFY(banner->autoDismissRemaining() > 10s - 250ms);

        // The short interval: once back, it goes by itself.
        ErrorBannerView::setAutoDismissInterval(30ms);
        m_view->hide();
        m_view->show();
        QTRY_VERIFY(!m_model->errorMessage());
    }

    void dismissedBannerLeavesNoTimerBehind()
    {
        ErrorBannerView::setAutoDismissInterval(10s);
        m_model->setErrorMessage(QStringLiteral("One"));
        QPointer<ErrorBannerView> first = m_view->errorBanner();
        QTest::mouseClick(first->dismissButton(), Qt::LeftButton);
        m_model->setErrorMessage(QStringLiteral("Two"));
        QVERIFY(m_view->errorBanner() != first);
        QVERIFY(!first->isAutoDismissPending());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(m_view->errorBanner()->autoDismissRemaining() > 10s - 250ms);
    }

    void longMessageTakesTwoLines()
    {
        m_model->setErrorMessage(QStringLiteral("Short"));
        const int oneLine = m_view->errorBanner()->height();
        m_model->setErrorMessage(QString(QStringLiteral("a very long error text ")).repeated(40));
        QTRY_VERIFY(m_view->errorBanner()->height() > oneLine);
        const int twoLines = m_view->errorBanner()->height();
        m_model->setErrorMessage(QString(QStringLiteral("a very long error text ")).repeated(80));
        QTRY_COMPARE(m_view->errorBanner()->height(), twoLines);
        QCOMPARE(m_view->errorBanner()->heightForWidth(m_view->errorBanner()->width()), twoLines);
        // One that quotes a pasted megabyte on one line.
        m_model->setErrorMessage(QStringLiteral("Failed: ") + QString(1 << 20, QLatin1Char('w')));
        QCOMPARE(m_view->errorBanner()->heightForWidth(m_view->errorBanner()->width()), twoLines);
    }

    // --- Link field ---

    void fieldFollowsTextAndFocus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("empty, unfocused") << QString() << false << true;
        QTest::newRow("empty, focused") << QString() << true << false;
        QTest::newRow("text, unfocused") << QStringLiteral("x") << false << false;
        QTest::newRow("text, focused") << QStringLiteral("x") << true << false;
    }

    void fieldFollowsTextAndFocus()
    {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        QFETCH(bool, placeholder);
        m_model->setUrlInput(text);
        if (focused)
            editor()->setFocus();
        else
            segment(QStringLiteral("MP4"))->setFocus();
        QTRY_COMPARE(editor()->hasFocus(), focused);
        QCOMPARE(field()->isFocused(), focused);
        QCOMPARE(field()->isPlaceholderShown(), placeholder);
        const QPalette palette = field()->palette();
        QCOMPARE(field()->borderColour(),
            focused ? Design::accent(palette) : Design::secondary(palette, 0.3));

        // The border is drawn in that colour: the middle of the top edge.
        const QImage image = field()->grab().toImage();
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        const QColor expected = focused ? Design::accent(palette) : QColor();
        if (focused) {
            QVERIFY2(qAbs(edge.hue() - expected.hue()) < 8, qPrintable(edge.name()));
        } else {
            QVERIFY2(edge.saturation() < 40, qPrintable(edge.name()));
        }
    }

    void clickOnThePlaceholderFocusesTheEditor()
    {
        segment(QStringLiteral("MP4"))->setFocus();
        QVERIFY(field()->isPlaceholderShown());
        // Where the placeholder's first letters are drawn.
        const QPoint onPlaceholder = editor()->viewport()->mapFrom(editor(), QPoint(12, 14));
        QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {}, onPlaceholder);
        QTRY_VERIFY(editor()->hasFocus());
        QVERIFY(!field()->isPlaceholderShown());
    }

    void fieldGrowsWithItsText_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("empty") << 0 << 60 << 60 << false;
        QTest::newRow("one line") << 1 << 60 << 60 << false;
        QTest::newRow("four lines") << 4 << 61 << 119 << false;
        QTest::newRow("forty lines") << 40 << 120 << 120 << true;
    }

    void fieldGrowsWithItsText()
    {
        QFETCH(int, lines);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(bool, scrolls);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("https://example.com/v/%1").arg(i));
        m_model->setUrlInput(text.join(QLatin1Char('\n')));
        QTRY_VERIFY(field()->height() >= minimum && field()->height() <= maximum);
        QCOMPARE(editor()->verticalScrollBar()->maximum() > 0, scrolls);
    }

    void fieldWrapsALongLinkInsteadOfWidening()
    {
        m_model->setUrlInput(
            QStringLiteral("https://example.com/") + QString(300, QLatin1Char('a')));
        QTRY_VERIFY(field()->height() > 60);
        QCOMPARE(field()->width(), m_view->width() - 2 * MainView::contentPadding);
    }

    void fieldAndModelStayInStep()
    {
        editor()->setFocus();
        QTest::keyClicks(editor(), QStringLiteral("abc"));
        QCOMPARE(m_model->urlInput(), QStringLiteral("abc"));
        // The model's echo leaves the cursor where the user put it.
        QTest::keyClick(editor(), Qt::Key_Left);
        QTest::keyClicks(editor(), QStringLiteral("X"));
        QCOMPARE(m_model->urlInput(), QStringLiteral("abXc"));
        QCOMPARE(editor()->textCursor().position(), 3);

        QSignalSpy edits(m_model.get(), &DownloadViewModel::urlInputChanged);
        m_model->setUrlInput(QStringLiteral("from the model"));
        QCOMPARE(editor()->toPlainText(), QStringLiteral("from the model"));
        QCOMPARE(edits.count(), 1);
    }

    void longLineIsHeldInPieces_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("paste") << "paste";
        QTest::newRow("set by the view model") << "model";
        QTest::newRow("typing at the end") << "type";
        QTest::newRow("Backspace at a piece's start") << "backspace";
        QTest::newRow("Delete at a piece's end") << "delete";
        QTest::newRow("Return inside a piece") << "return";
        QTest::newRow("copy across pieces") << "copy";
        QTest::newRow("undo and redo the paste") << "undo";
        QTest::newRow("paste of several lines") << "lines";
    }

    // A line longer than the editor lays out at once is held in paragraphs of bounded length;
    // the text, copying, editing at their edges, undo and redo all see the one line.
    void longLineIsHeldInPieces()
    {
        QFETCH(QString, action);
        constexpr int piece = URLInputView::longestParagraph;
        QString line = QStringLiteral("https://example.com/watch?v=");
        while (line.size() < 2 * piece + 100)
            line.append(QLatin1Char('a' + line.size() % 26));
        // Where a character of the line stands in the document: each piece adds a break.
        const auto at = [](int index) { return index + index / piece; };
        const auto paste = [this](const QString &text) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
        };
        const auto placeCursor = [this](int position) {
            QTextCursor cursor = editor()->textCursor();
            cursor.setPosition(position);
            editor()->setTextCursor(cursor);
        };

        editor()->setFocus();
        QString expected = line;
        if (action == QLatin1String("model"))
            m_model->setUrlInput(line);
        else if (action == QLatin1String("lines"))
            paste(QStringLiteral("a\r\nb\n") + line);
        else
            paste(line);
        if (action == QLatin1String("lines"))
            expected = QStringLiteral("a\nb\n") + line;
        QCOMPARE(m_model->urlInput(), expected);
        int longest = 0;
        for (QTextBlock b = editor()->document()->firstBlock(); b.isValid(); b = b.next())
            longest = std::max(longest, b.length() - 1);
        QCOMPARE(longest, piece);

        if (action == QLatin1String("type")) {
            editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor(), QStringLiteral("xy"));
            expected += QStringLiteral("xy");
        } else if (action == QLatin1String("backspace")) {
            placeCursor(at(piece));
            QTest::keyClick(editor(), Qt::Key_Backspace);
            expected.remove(piece - 1, 1);
        } else if (action == QLatin1String("delete")) {
            placeCursor(at(piece) - 1);
            QTest::keyClick(editor(), Qt::Key_Delete);
            expected.remove(piece, 1);
        } else if (action == QLatin1String("return")) {
            placeCursor(at(piece + 5));
            QTest::keyClick(editor(), Qt::Key_Return);
            expected.insert(piece + 5, QLatin1Char('\n'));
        } else if (action == QLatin1String("copy")) {
            QTextCursor cursor = editor()->textCursor();
            cursor.setPosition(at(piece - 3));
            cursor.setPosition(at(2 * piece + 3), QTextCursor::KeepAnchor);
            editor()->setTextCursor(cursor);
            QTest::keyClick(editor(), Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QGuiApplication::clipboard()->text(), line.mid(piece - 3, piece + 6));
        } else if (action == QLatin1String("undo")) {
            QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(m_model->urlInput(), QString());
            QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QCOMPARE(m_model->urlInput(), expected);
        QCOMPARE(field()->urlInput(), expected);
    }

    void focusRequestIsConsumedOnce()
    {
        QSignalSpy requests(m_view.get(), &MainView::focusRequestedChanged);
        segment(QStringLiteral("MP4"))->setFocus();
        m_view->setFocusRequested(true);
        QVERIFY(!m_view->focusRequested());
        QTRY_VERIFY(editor()->hasFocus());
        QCOMPARE(requests.count(), 2);
        QCOMPARE(requests.at(1).at(0).toBool(), false);

        // A change to false does nothing; the next request focuses again.
        m_view->setFocusRequested(false);
        QCOMPARE(requests.count(), 2);
        segment(QStringLiteral("MP4"))->setFocus();
        QTRY_VERIFY(!editor()->hasFocus());
        m_view->setFocusRequested(true);
        QTRY_VERIFY(editor()->hasFocus());

        // Given while the screen is not shown, it waits until the screen comes into view.
        segment(QStringLiteral("MP4"))->setFocus();
        m_view->hide();
        m_view->setFocusRequested(true);
        QVERIFY(m_view->focusRequested());
        showView();
        QVERIFY(!m_view->focusRequested());
        QCOMPARE(m_view->focusWidget(), editor());
    }

    // New Download over links already in the field puts the cursor after them, so the next link
    // is typed at the end.
    void focusRequestPutsTheCursorAtTheEnd()
    {
        const QString links = QStringLiteral("https://example.com/a\nhttps://example.com/b");
        m_model->setUrlInput(links);
        for (bool focusedBefore : { false, true }) {
            if (focusedBefore) {
                editor()->setFocus();
                QTextCursor start = editor()->textCursor();
                start.setPosition(3);
                editor()->setTextCursor(start);
            } else {
                segment(QStringLiteral("MP4"))->setFocus();
            }
            m_view->setFocusRequested(true);
            QTRY_VERIFY(editor()->hasFocus());
            QCOMPARE(editor()->textCursor().position(), int(links.size()));
        }
        QTest::keyClick(editor(), Qt::Key_Return);
        QTest::keyClicks(editor(), QStringLiteral("https://example.com/c"));
        QCOMPARE(m_model->urlInput(), links + QStringLiteral("\nhttps://example.com/c"));
    }

    // --- Accessibility ---

    void controlsAreNamedForAssistiveTechnologies()
    {
        QPushButton *button = downloadButton();
        QVERIFY(button);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Download video"));
        QCOMPARE(face->text(QAccessible::Description),
            QStringLiteral("Downloads the video at the specified URL with the selected quality"));
        QCOMPARE(QAccessible::queryAccessibleInterface(editor())->text(QAccessible::Description),
            QStringLiteral("Paste one or more video URLs, one per line, for batch downloading"));
        QVERIFY(qualityMenu());
        QVERIFY(named(QStringLiteral("Output format selection")));
        QCOMPARE(button->text(), QStringLiteral("Download"));
    }

    // The quality menu is announced by its name, with the chosen quality as its value (Qt names
    // a combo box by its current text on Linux).
    void qualityMenuNameAndValue()
    {
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(qualityMenu());
        QVERIFY(menu);
        QCOMPARE(menu->role(), QAccessible::ComboBox);
        QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("Video quality selection"));
        QCOMPARE(menu->text(QAccessible::Value), QStringLiteral("720p"));

        m_model->setSelectedQuality(VideoQuality::high1080p);
        QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("Video quality selection"));
        QCOMPARE(menu->text(QAccessible::Value), QStringLiteral("1080p"));

        // Its action opens the pop-up, whose list is the menu's child.
        QVERIFY(menu->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        menu->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(qualityMenu()->view()->isVisible());
        QVERIFY(menu->state().expanded);
        QCOMPARE(menu->childCount(), 1);
        QCOMPARE(menu->child(0)->object(), qualityMenu()->view());
        qualityMenu()->hidePopup();
    }

    // The screen reads from top to bottom: the banner before the field and the controls.
    void readingOrderFollowsTheScreen()
    {
        const QString message = QStringLiteral("Network error.");
        m_model->setErrorMessage(message);
        QTRY_VERIFY(m_view->errorBanner());
        QStringList names;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *face) {
            if (!face || face->state().invisible)
                return;
            names.append(face->text(QAccessible::Name));
            for (int i = 0; i < face->childCount(); ++i)
                walk(face->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(m_view.get()));
        const qsizetype banner = names.indexOf(QStringLiteral("Error: ") + message);
        const qsizetype field = names.indexOf(QStringLiteral("Video URL input"));
        const qsizetype quality = names.indexOf(QStringLiteral("Video quality selection"));
        const qsizetype download = names.indexOf(QStringLiteral("Download video"));
        QVERIFY2(banner >= 0 && field >= 0 && quality >= 0 && download >= 0,
            qPrintable(names.join(" | ")));
        QVERIFY2(
            banner < field && field < quality && quality < download, qPrintable(names.join(" | ")));
    }

    // --- Look ---

    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        for (const char *state : { "empty", "text", "submitting", "mp3", "banner" }) {
            QTest::addRow("%s light", state) << QString::fromLatin1(state) << false;
            QTest::addRow("%s dark", state) << QString::fromLatin1(state) << true;
        }
    }

    // Draws each state at 1x and 2x into build/tests/renders/mainview for a person to look at.
    void renders()
    {
        QFETCH(QString, state);
        QFETCH(bool, dark);
        m_view->setPalette(dark ? darkPalette() : lightPalette());
        m_view->resize(640, 460);
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();

        const QString links = QStringLiteral(
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ\nhttps://vimeo.com/76979871");
        if (state == QLatin1String("text") || state == QLatin1String("banner")) {
            m_model->setUrlInput(links);
            editor()->setFocus();
        }
        if (state == QLatin1String("mp3")) {
            m_model->setUrlInput(links);
            m_model->setSelectedFormat(DownloadFormat::mp3);
        }
        if (state == QLatin1String("banner"))
            m_model->setErrorMessage(QStringLiteral(
                "Network error. Please check your internet connection and try again."));
        if (state == QLatin1String("submitting")) {
            holdListing(false);
            m_model->setUrlInput(playlistLink);
            QTest::mouseClick(downloadButton(), Qt::LeftButton);
            QVERIFY(m_view->isSubmitting());
        }
        QTest::qWait(20);

        const QString folder
            = QCoreApplication::applicationDirPath() + QStringLiteral("/renders/mainview");
        QVERIFY(QDir().mkpath(folder));
        const QString base = folder + QLatin1Char('/') + state
            + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));

        const QImage plain = m_view->grab().toImage();
        QVERIFY(plain.save(base + QStringLiteral("@1x.png")));
        QImage sharp(m_view->size() * 2, QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(2);
        sharp.fill(Qt::transparent);
        m_view->render(&sharp);
        QVERIFY(sharp.save(base + QStringLiteral("@2x.png")));

        // The window ground is the palette's, and an enabled Download button is filled with the
        // accent colour.
        QCOMPARE(Design::isDark(m_view->palette()), dark);
        const QColor ground = plain.pixelColor(2, plain.height() - 2);
        QCOMPARE(ground.lightness() < 128, dark);
        const QRect button(
            downloadButton()->mapTo(m_view.get(), QPoint(0, 0)), downloadButton()->size());
        const QColor fill = plain.pixelColor(button.left() + 4, button.bottom() - 4);
        const QColor accent = Design::accent(m_view->palette());
        if (downloadButton()->isEnabled())
            QVERIFY2(qAbs(fill.hue() - accent.hue()) < 6 && fill.saturation() > 150,
                qPrintable(fill.name()));
        else
            QVERIFY2(fill.saturation() < accent.saturation(), qPrintable(fill.name()));
    }
};

QTEST_MAIN(MainViewTest)
#include "tst_mainview.moc"
