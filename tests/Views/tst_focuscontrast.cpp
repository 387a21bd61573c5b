// What shows the keyboard's focus, and a switch that is off, stand out at 3:1 from what is around
// them, measured on the drawn pixels of the real screens in the light palette, light with Breeze's
// accent, a dark one and Breeze Dark: the ring is what changes when the control takes the focus.

#include "Contrast.h"
#include "DrawnElements.h"
#include "ScreenRenders.h"
#include "WindowFixture.h"

#include "ViewModels/SidebarListModel.h"
#include "Views/ContentView.h"
#include "Views/ErrorBannerView.h"
#include "Views/FormatPickerView.h"
#include "Views/MainView.h"
#include "Views/ProminentButton.h"
#include "Views/QualityPickerView.h"
#include "Views/SettingsView.h"
#include "Views/SidebarView.h"
#include "Views/ToggleSwitch.h"
#include "Views/URLInputView.h"
#include "Views/UpdateRequiredView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

enum class Control {
    gear,
    filter,
    formatSegment,
    qualityPicker,
    linkField,
    downloadButton,
    bannerDismiss,
    sidebarRow,
    sidebarChosenRow,
    toggle,
    updateButton,
};

constexpr qreal ratio = 2;

// The ring is what the focus changed within `area` (logical pixels): its colour is the changed
// pixel that differs most from before, read against the colour that most of the unchanged
// pixels beside the ring (within two pixels) show: the ground it is drawn on.
double ringOnGround(const QImage &shown, const QImage &blank, const QRect &area)
{
    const QRect pixels
        = QRect((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize())
              .intersected(QRect(QPoint(0, 0), shown.size()));
    const auto changed = [&](int x, int y) { return shown.pixel(x, y) != blank.pixel(x, y); };
    QColor ring;
    double strongest = 1;
    QHash<QRgb, int> beside;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (!changed(x, y))
                continue;
            const QColor with = shown.pixelColor(x, y);
            if (const double r = Contrast::ratio(with, blank.pixelColor(x, y)); r > strongest) {
                strongest = r;
                ring = with;
            }
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    if (pixels.contains(p) && !changed(p.x(), p.y()))
                        ++beside[shown.pixel(p)];
                }
            }
        }
    }
    if (!ring.isValid() || beside.isEmpty())
        return 1;
    const auto ground = std::max_element(beside.cbegin(), beside.cend());
    return Contrast::ratio(ring, QColor::fromRgb(ground.key()));
}

} // namespace

Q_DECLARE_METATYPE(Control)

class FocusContrastTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;

    ContentView *makeWindow()
    {
        m_fixture->onboarding->completeOnboarding();
        ContentView::Screens screens;
        screens.downloads = [this](QWidget *p) -> QWidget * {
            return MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails, p);
        };
        const auto empty = [](QWidget *p) -> QWidget * { return new QWidget(p); };
        screens.history = empty;
        screens.music = empty;
        screens.videos = empty;
        screens.settings = [this](QWidget *p) -> QWidget * {
            return new SettingsView(*m_fixture->settingsViewModel, nullptr, p);
        };
        return new ContentView(
            *m_fixture->downloadViewModel, *m_fixture->onboarding, std::move(screens));
    }

    static void show(QWidget *window, const QPalette &palette)
    {
        window->setPalette(palette);
        window->resize(window->sizeHint().expandedTo(QSize(1000, 700)));
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the window was not activated");
    }

    // The control of `control` in a shown window that owns it.
    QWidget *control(Control control, std::unique_ptr<QWidget> &window, const QPalette &palette)
    {
        QWidget *widget = nullptr;
        if (control == Control::updateButton) {
            auto *dialog = new UpdateRequiredView(
                QUrl(QStringLiteral("https://example.com/update")), [](const QUrl &) {});
            window.reset(dialog);
            show(dialog, palette);
            widget = dialog->downloadButton();
        } else {
            if (control == Control::filter) {
                if (!m_fixture->publishQueuedJob(
                        QStringLiteral("Clip"), QStringLiteral("https://example.com/v/clip")))
                    return nullptr;
            }
            if (control == Control::downloadButton)
                m_fixture->downloadViewModel->setUrlInput(QStringLiteral("https://example.com/v"));
            if (control == Control::bannerDismiss)
                m_fixture->downloadViewModel->setUrlInput(QStringLiteral(",,"));
            ContentView *view = makeWindow();
            window.reset(view);
            if (control == Control::toggle)
                view->setSelectedSection(NavigationSection::settings);
            show(view, palette);
            switch (control) {
            case Control::gear:
                widget = view->settingsToolbarItem();
                break;
            case Control::filter:
                widget = view->findChild<QAbstractButton *>(QStringLiteral("filter-All"));
                break;
            case Control::formatSegment:
                widget = view->findChild<FormatPickerView *>()->segment(DownloadFormat::mp3);
                break;
            case Control::qualityPicker:
                widget = view->findChild<QualityPickerView *>()->findChild<QComboBox *>();
                break;
            case Control::linkField:
                widget = view->findChild<URLInputView *>()->editor();
                break;
            case Control::downloadButton:
                widget = view->findChild<ProminentButton *>();
                break;
            case Control::bannerDismiss: {
                QTest::keyClick(view->findChild<URLInputView *>()->editor(), Qt::Key_Return,
                    Qt::ControlModifier);
                auto *banner = view->findChild<ErrorBannerView *>();
                if (!banner || !QTest::qWaitFor([banner] { return banner->isVisible(); }))
                    return nullptr;
                widget = banner->dismissButton();
                break;
            }
            case Control::sidebarRow: {
                // The current row, not the chosen one, shows the ring.
                QListView *list = view->sidebar()->list();
                const QModelIndex row
                    = view->sidebar()->model().indexOf(NavigationSection::history);
                list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
                widget = list;
                break;
            }
            case Control::sidebarChosenRow:
                // The list as the Tab key enters it: on the chosen row.
                widget = view->sidebar()->list();
                break;
            case Control::toggle:
                widget = view->findChild<ToggleSwitch *>();
                break;
            case Control::updateButton:
                break;
            }
        }
        return widget;
    }

    // Where the ring of `widget` may be drawn, in the coordinates of `window`.
    static QRect ringArea(Control control, QWidget *window, QWidget *widget)
    {
        if (control == Control::linkField) {
            // The field's border, above the placeholder that the focus takes away.
            auto *field = window->findChild<URLInputView *>();
            const QRect frame(field->mapTo(window, QPoint(0, 0)), field->size());
            return QRect(frame.left() + 10, frame.top() - 2, frame.width() - 20, 5);
        }
        if (control == Control::sidebarRow || control == Control::sidebarChosenRow) {
            auto *list = static_cast<QListView *>(widget);
            const QRect row = list->visualRect(list->currentIndex());
            return QRect(list->viewport()->mapTo(window, row.topLeft()), row.size());
        }
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4);
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ViewAnimation::setEnabled(false);
    }

    void init() { m_fixture = std::make_unique<WindowFixture>(); }

    void cleanup() { m_fixture.reset(); }

    void focusRing_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<QPalette>("palette");
        const std::pair<Control, const char *> controls[] = {
            { Control::gear, "gear" },
            { Control::filter, "filter" },
            { Control::formatSegment, "format segment" },
            { Control::qualityPicker, "quality picker" },
            { Control::linkField, "link field" },
            { Control::downloadButton, "Download" },
            { Control::bannerDismiss, "banner's dismiss" },
            { Control::sidebarRow, "sidebar row" },
            { Control::sidebarChosenRow, "sidebar's chosen row" },
            { Control::toggle, "switch" },
            { Control::updateButton, "Download Update" },
        };
        for (const auto &[control, name] : controls) {
            for (const ScreenRenders::NamedPalette &p : ScreenRenders::contrastPalettes())
                QTest::addRow("%s, %s", name, p.name) << control << p.palette;
        }
    }

    // The ring against the ground under it: at least 3:1.
    void focusRing()
    {
        QFETCH(Control, control);
        QFETCH(QPalette, palette);
        std::unique_ptr<QWidget> window;
        QWidget *widget = this->control(control, window, palette);
        QVERIFY(widget);
        QVERIFY(widget->isEnabled());

        window->setFocus(Qt::OtherFocusReason);
        if (control == Control::linkField)
            window->findChild<QualityPickerView *>()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage blank = DrawnElements::draw(window.get(), ratio);
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        QCoreApplication::processEvents();
        const QImage shown = DrawnElements::draw(window.get(), ratio);
        const double measured = ringOnGround(shown, blank, ringArea(control, window.get(), widget));
        qInfo("%s: %.2f:1", QTest::currentDataTag(), measured);
        QVERIFY2(measured >= 3.0, qPrintable(QString::number(measured, 'f', 2)));
    }

    void switchOff_data()
    {
        QTest::addColumn<QPalette>("palette");
        for (const ScreenRenders::NamedPalette &p : ScreenRenders::contrastPalettes())
            QTest::newRow(p.name) << p.palette;
    }

    // The track of a switch that is off, against the form's card around it: at least 3:1.
    void switchOff()
    {
        QFETCH(QPalette, palette);
        std::unique_ptr<QWidget> window(makeWindow());
        static_cast<ContentView *>(window.get())->setSelectedSection(NavigationSection::settings);
        show(window.get(), palette);
        auto *toggle = window->findChild<ToggleSwitch *>();
        QVERIFY(toggle);
        QVERIFY(!toggle->isChecked());
        QCoreApplication::processEvents();
        const QImage image = DrawnElements::draw(window.get(), ratio);
        const QPoint centre = toggle->mapTo(window.get(), toggle->rect().center());
        // Right of the knob, inside the track; and just beyond the track's end.
        const QColor track
            = image.pixelColor((QPointF(centre.x() + 11, centre.y()) * ratio).toPoint());
        const QColor ground
            = image.pixelColor((QPointF(centre.x() + 22, centre.y()) * ratio).toPoint());
        const double measured = Contrast::ratio(track, ground);
        qInfo("%s: %.2f:1 (%s on %s)", QTest::currentDataTag(), measured, qPrintable(track.name()),
            qPrintable(ground.name()));
        QVERIFY2(measured >= 3.0, qPrintable(QString::number(measured, 'f', 2)));
    }
};

QTEST_MAIN(FocusContrastTest)
#include "tst_focuscontrast.moc"
