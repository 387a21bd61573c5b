#pragma once

#include <QWidget>

#include <optional>

class QPainter;

// Two rows of five site badges and "+ more sites" under them: the footer of the job list and of
// its empty state. The list paints it below its last card, so the drawing is also available
// without a widget.
class SupportedSitesFooter : public QWidget
{
    Q_OBJECT

public:
    explicit SupportedSitesFooter(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QSize contentSize();
    // Paints the footer centred horizontally in `rect`, starting at its top.
    static void paint(QPainter &painter, const QRectF &rect, const QPalette &palette);
    // The name of the site whose badge lies under `point` (same frame as paint()), if any.
    static std::optional<QString> siteAt(const QRectF &rect, const QPointF &point);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};
