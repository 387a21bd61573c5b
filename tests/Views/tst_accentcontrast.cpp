// Labels read on what they are drawn on, measured on the drawn pixels of the real screens: white
// labels on the accent fills (Download, Choose Folder, the update dialog's button, the chosen
// format segment) and the chosen filter, in every state, and the sidebar's group headings. The
// palettes are the light one, light with Breeze's light accent, a dark one, and Breeze Dark.

#include "Contrast.h"
#include "ScreenRenders.h"
#include "WindowFixture.h"

#include "Models/DownloadJob.h"
#include "ViewModels/SidebarListModel.h"
#include "Views/ContentView.h"
#include "Views/FormatPickerView.h"
#include "Views/MainView.h"
#include "Views/OnboardingPermissionView.h"
#include "Views/ProminentButton.h"
#include "Views/SidebarView.h"
#include "Views/UpdateRequiredView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QListView>
#include <QtTest>

#include <memory>

namespace {

enum class Label { download, chooseFolder, downloadUpdate, mp4, mp3, chosenFilter };
enum class State { normal, focused, hovered, pressed };

} // namespace

Q_DECLARE_METATYPE(Label)
Q_DECLARE_METATYPE(State)

class AccentContrastTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_fixture;

    // A job in the list, so that the filter bar shows.
    void publishJob()
    {
        QVERIFY(m_fixture->publishQueuedJob(
            QStringLiteral("Clip"), QStringLiteral("https://example.com/v/clip")));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { ViewAnimation::setEnabled(false); }

    void init() { m_fixture = std::make_unique<WindowFixture>(); }

    void cleanup() { m_fixture.reset(); }

    void accentLabels_data()
    {
        QTest::addColumn<Label>("label");
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<State>("state");
        const std::pair<Label, const char *> labels[]
            = { { Label::download, "Download" }, { Label::chooseFolder, "Choose Folder" },
                  { Label::downloadUpdate, "Download Update" }, { Label::mp4, "MP4 chosen" },
                  { Label::mp3, "MP3 chosen" }, { Label::chosenFilter, "chosen filter" } };
        const std::pair<State, const char *> states[]
            = { { State::normal, "default" }, { State::focused, "focused" },
                  { State::hovered, "hovered" }, { State::pressed, "pressed" } };
        for (const auto &[label, labelName] : labels) {
            for (const ScreenRenders::NamedPalette &p : ScreenRenders::contrastPalettes()) {
                for (const auto &[state, stateName] : states)
                    QTest::addRow("%s, %s, %s", labelName, p.name, stateName)
                        << label << p.palette << state;
            }
        }
    }

    // At least 4.5:1, as for any text, between each white label and its fill, whatever the accent:
    // a light one is darkened under the label.
    void accentLabels()
    {
        QFETCH(Label, label);
        QFETCH(QPalette, palette);
        QFETCH(State, state);

        std::unique_ptr<QWidget> window;
        QAbstractButton *button = nullptr;
        // What paints the label: the button itself, or the switch that paints its segments.
        QWidget *painter = nullptr;
        switch (label) {
        case Label::download:
        case Label::mp4:
        case Label::mp3:
        case Label::chosenFilter: {
            m_fixture->downloadViewModel->setUrlInput(QStringLiteral("https://example.com/v"));
            publishJob();
            window.reset(MainView::create(*m_fixture->downloadViewModel, m_fixture->thumbnails));
            auto *formats = window->findChild<FormatPickerView *>();
            if (label == Label::download) {
                button = window->findChild<ProminentButton *>();
            } else if (label == Label::chosenFilter) {
                button = window->findChild<QAbstractButton *>(QStringLiteral("filter-All"));
            } else {
                const DownloadFormat format
                    = label == Label::mp4 ? DownloadFormat::mp4 : DownloadFormat::mp3;
                formats->setSelectedFormat(format);
                button = formats->segment(format);
                painter = formats;
            }
            break;
        }
        case Label::chooseFolder: {
            auto *sheet = new OnboardingPermissionView(QStringLiteral("/home/someone/Downloads"));
            window.reset(sheet);
            button = sheet->chooseFolderButton();
            break;
        }
        case Label::downloadUpdate: {
            auto *dialog = new UpdateRequiredView(
                QUrl(QStringLiteral("https://example.com/update")), [](const QUrl &) {});
            window.reset(dialog);
            button = dialog->downloadButton();
            break;
        }
        }
        QVERIFY(button);
        if (!painter)
            painter = button;
        window->setPalette(palette);
        window->resize(window->sizeHint().expandedTo(QSize(800, 600)));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isCheckable() || button->isChecked());

        switch (state) {
        case State::normal:
            window->setFocus();
            break;
        case State::focused:
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
            break;
        case State::hovered:
            button->setAttribute(Qt::WA_UnderMouse, true);
            break;
        case State::pressed:
            button->setDown(true);
            break;
        }

        const QRect area(button->mapTo(painter, QPoint(0, 0)), button->size());
        const QImage shown = painter->grab().toImage();
        double measured = 0;
        if (qobject_cast<ProminentButton *>(button)) {
            // Its symbol would move to the middle without the label: measured on one drawing,
            // inside the rounded ends and the focus ring.
            measured = Contrast::labelOnRows(shown, area.adjusted(8, 5, -8, -5));
        } else {
            const QString text = button->text();
            button->setText(QString());
            const QImage blank = painter->grab().toImage();
            button->setText(text);
            measured = Contrast::labelOnGround(shown, blank, area);
        }
        qInfo("%s: %.2f:1", QTest::currentDataTag(), measured);
        QVERIFY2(measured >= 4.5, qPrintable(QString::number(measured, 'f', 2)));
        button->setAttribute(Qt::WA_UnderMouse, false);
        button->setDown(false);
    }

    // The sidebar's group headings are small text: they reach the contrast of body text, 4.5:1.
    void sidebarHeadings_data()
    {
        QTest::addColumn<QPalette>("palette");
        for (const ScreenRenders::NamedPalette &p : ScreenRenders::contrastPalettes())
            QTest::newRow(p.name) << p.palette;
    }

    void sidebarHeadings()
    {
        QFETCH(QPalette, palette);
        SidebarView sidebar(QStringLiteral("1.0.0"));
        sidebar.setPalette(palette);
        sidebar.resize(SidebarView::idealWidth, 500);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        const QImage image = sidebar.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const SidebarListModel &model = sidebar.model();
        QListView *list = sidebar.list();
        int headings = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (index.data(SidebarListModel::KindRole).value<SidebarListModel::Kind>()
                != SidebarListModel::Kind::heading)
                continue;
            ++headings;
            const QRect box(list->viewport()->mapTo(&sidebar, list->visualRect(index).topLeft()),
                list->visualRect(index).size());
            const QColor ground = image.pixelColor(QPoint(box.left() + 2, box.top() + 2) * ratio);
            double best = 1;
            for (int y = int(box.top() * ratio); y < int((box.bottom() + 1) * ratio); ++y) {
                for (int x = int(box.left() * ratio); x < int((box.right() + 1) * ratio); ++x)
                    best = std::max(best, Contrast::ratio(image.pixelColor(x, y), ground));
            }
            qInfo("%s, \"%s\": %.2f:1", QTest::currentDataTag(),
                qPrintable(index.data().toString()), best);
            QVERIFY2(best >= 4.5, qPrintable(index.data().toString()));
        }
        QCOMPARE(headings, 3);
    }
};

QTEST_MAIN(AccentContrastTest)
#include "tst_accentcontrast.moc"
