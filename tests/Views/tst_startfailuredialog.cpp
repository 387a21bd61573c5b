// The dialog a start that cannot go on shows before the process ends, offscreen: what it says,
// that its one button closes it, and that a headless run never waits for it.

#include "Views/StartFailureDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class StartFailureDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void namesTheReasonAndClosesWithItsButton()
    {
        const QString reason
            = QStringLiteral("/home/u/.local/share/Zelp/history.sqlite: database or disk is full");
        StartFailureDialog dialog(reason);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Zelp Could Not Start"));
        QCOMPARE(dialog.text(),
            QStringLiteral("Zelp could not open its download history and has to quit."));
        QCOMPARE(dialog.informativeText(), reason);
        QCOMPARE(dialog.icon(), QMessageBox::Critical);

        const QList<QAbstractButton *> buttons = dialog.buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Quit"));
        QCOMPARE(dialog.escapeButton(), buttons.first());

        // Clicked as a person would, while the dialog waits in its own loop.
        bool shown = false;
        QTimer::singleShot(0, &dialog, [&] {
            shown = dialog.isVisible();
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        });
        QTimer::singleShot(5000, &dialog, [&] { dialog.reject(); });
        dialog.exec();
        QVERIFY(shown);
        QCOMPARE(dialog.clickedButton(), buttons.first());
        QVERIFY(!dialog.isVisible());
    }

    // Offscreen no one can see a dialog, and none is shown: the run ends by itself.
    void headlessRunDoesNotWait()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!StartFailureDialog::platformShowsWindows());
        // Should it wait after all, the dialog is closed here so the test fails rather than
        // hangs.
        bool waited = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, [&waited] {
            waited = true;
            for (QWidget *widget : QApplication::topLevelWidgets())
                widget->close();
        });
        rescue.start(2000);
        StartFailureDialog::present(QStringLiteral("reason"));
        QVERIFY(!waited);
    }
};

QTEST_MAIN(StartFailureDialogTest)
#include "tst_startfailuredialog.moc"
