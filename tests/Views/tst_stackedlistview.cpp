#include "Views/StackedListView.h"

#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>

// A stacked list measures each row once, and what it measures with is made once for all the
// rows measured together: for a long list, making the item option for every row (it asks the
// widget for its style, font, palette and focus) cost more than the rows' heights.
class StackedListViewTest : public QObject
{
    Q_OBJECT

private:
    // Rows of three heights, so that a row stacked at the wrong place shows.
    static int heightOf(int row) { return 20 + 10 * (row % 3); }

    class Delegate : public QStyledItemDelegate
    {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        mutable int measured = 0;
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            ++measured;
            return QSize(option.rect.width(), heightOf(index.row()));
        }
    };

    class CountingList : public StackedListView
    {
    public:
        using StackedListView::StackedListView;
        mutable int optionsMade = 0;

    protected:
        void initViewItemOption(QStyleOptionViewItem *option) const override
        {
            ++optionsMade;
            StackedListView::initViewItemOption(option);
        }
    };

    static void verifyStacked(const StackedListView &list, int rows)
    {
        int top = list.visualRect(list.model()->index(0, 0)).top();
        for (int row = 0; row < rows; ++row) {
            const QRect rect = list.visualRect(list.model()->index(row, 0));
            QCOMPARE(rect.top(), top);
            QCOMPARE(rect.height(), heightOf(row));
            top = rect.bottom() + 1;
        }
    }

private slots:
    void rowsMeasuredTogetherShareOneOption_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::newRow("layout of every row") << false;
        QTest::newRow("rows inserted at once") << true;
    }

    void rowsMeasuredTogetherShareOneOption()
    {
        QFETCH(bool, insert);
        constexpr int rows = 3000;
        constexpr int inserted = 1000;
        QStringListModel model(QStringList(rows, QStringLiteral("row")));
        CountingList list;
        auto *delegate = new Delegate(&list);
        list.setItemDelegate(delegate);
        list.setStackedLayout(true);
        list.setModel(&model);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.visualRect(model.index(rows - 1, 0)).isValid());

        list.optionsMade = 0;
        delegate->measured = 0;
        if (insert) {
            model.insertRows(rows, inserted);
            // The new rows and the one before them.
            QCOMPARE(delegate->measured, inserted + 1);
        } else {
            list.doItemsLayout();
            QCOMPARE(delegate->measured, rows);
        }
        QVERIFY2(list.optionsMade <= 2, qPrintable(QString::number(list.optionsMade)));
        verifyStacked(list, model.rowCount());
    }
};

QTEST_MAIN(StackedListViewTest)
#include "tst_stackedlistview.moc"
