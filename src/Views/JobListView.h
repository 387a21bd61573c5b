#pragma once

#include "Views/CardListView.h"

// The job column: a list of painted cards with the supported-sites footer below the last one.
// The footer scrolls with the cards; it is not a row of the model.
class JobListView : public CardListView
{
    Q_OBJECT

public:
    explicit JobListView(QWidget *parent = nullptr);

    // Where the footer is drawn, in viewport coordinates.
    QRect footerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent *event) override;

private:
    int footerHeight() const;
};
