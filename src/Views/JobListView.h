#pragma once

#include "Views/CardListView.h"

class JobListMotion;

// The job column: a list of painted cards with the supported-sites footer below the last one.
// The footer scrolls with the cards; it is not a row of the model.
class JobListView : public CardListView
{
    Q_OBJECT

public:
    explicit JobListView(QWidget *parent = nullptr);

    // Where the footer is drawn when at rest, in viewport coordinates.
    QRect footerRect() const;

    // How cards move when rows come and go, or the rows are replaced (a new filter).
    JobListMotion &motion() const { return *m_motion; }

    void setModel(QAbstractItemModel *model) override;
    // Not while the card slides or fades, nor while a change has yet to be shown, nor within a
    // double-click interval after it moved (CardListView::cardAtRest).
    bool cardAtRest(const QModelIndex &index) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class JobListMotion;

    int footerHeight() const;
    // Where the last card ends, in contents coordinates; 0 without cards.
    int cardsHeight() const;

    JobListMotion *m_motion;
};
