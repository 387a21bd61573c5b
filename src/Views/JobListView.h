#pragma once

#include <QListView>

// The job column: a list of painted cards with the supported-sites footer below the last one.
// The footer scrolls with the cards; it is not a row of the model.
class JobListView : public QListView
{
    Q_OBJECT

public:
    explicit JobListView(QWidget *parent = nullptr);

    // Where the footer is drawn, in viewport coordinates.
    QRect footerRect() const;
    // Rows whose rectangle meets the viewport, first to last; empty when none does.
    std::pair<int, int> visibleRows() const;

signals:
    // The rows in sight may have changed (scrolling, resizing, a new layout).
    void visibleRowsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent *event) override;

private:
    int footerHeight() const;
};
