// The folder picker as the window shows it: a file dialog over the window, folders only, with
// "Select" to confirm.

#include "Views/FileDialogFolderPicker.h"
#include "Views/WindowSheets.h"

#include "TaskRunner.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

class FileDialogFolderPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("a folder is chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void answers()
    {
        QFETCH(bool, confirm);
        QTemporaryDir folder;
        QWidget window;
        auto *content = new QWidget(&window);
        window.show();
        FileDialogFolderPicker picker(&window);
        bool inspected = false;
        QTimer::singleShot(0, [&] {
            QFileDialog *dialog = picker.currentDialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->parentWidget(), &window);
            // A sheet of the window, not a modal dialog: the window's content is blocked, the
            // window itself still takes close requests.
            QCOMPARE(dialog->windowModality(), Qt::NonModal);
            QCOMPARE(WindowSheets::of(&window).top(), dialog);
            QVERIFY(!content->isEnabled());
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Select"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose a folder"));
            QTRY_VERIFY(dialog->isVisible());
            inspected = true;
            if (confirm) {
                dialog->setDirectory(QFileInfo(folder.path()).dir());
                dialog->selectFile(folder.path());
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        const std::optional<QString> chosen
            = TaskRunner::run(picker.chooseFolder(QStringLiteral("Choose a folder")));
        QVERIFY(inspected);
        QCOMPARE(chosen, confirm ? std::optional<QString>(folder.path()) : std::nullopt);
        QTRY_VERIFY(!picker.currentDialog());
        QVERIFY(!WindowSheets::of(&window).top());
        QVERIFY(content->isEnabled());
    }
};

QTEST_MAIN(FileDialogFolderPickerTest)
#include "tst_filedialogfolderpicker.moc"
