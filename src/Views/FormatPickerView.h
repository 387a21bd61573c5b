#pragma once

#include "Models/DownloadFormat.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

// The format switch: one segment per format on a light track; the selected one is an accent pill
// with white text that slides to the segment chosen. Each segment is a checkable button, so
// keyboard and assistive technologies reach it; the switch paints them all.
class FormatPickerView : public QWidget
{
    Q_OBJECT

public:
    explicit FormatPickerView(QWidget *parent = nullptr);

    DownloadFormat selectedFormat() const { return m_selected; }
    void setSelectedFormat(DownloadFormat format);

    QAbstractButton *segment(DownloadFormat format) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int segmentWidth = 46;
    static constexpr int segmentHeight = 24;
    static constexpr int trackPadding = 2;

signals:
    // The user chose a format (also when it is the one already chosen).
    void selectedFormatChanged(DownloadFormat format);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void select(DownloadFormat format);
    void step(int direction);
    QRectF segmentRect(qreal position) const;
    void placeSegments();

    QList<QAbstractButton *> m_segments; // in the order of allCases<DownloadFormat>()
    DownloadFormat m_selected = DownloadFormat::mp4;
    // Where the pill stands: 0 on the first segment, 1 on the second, between while it slides.
    qreal m_pillPosition = 0;
    QVariantAnimation *m_slide = nullptr;

    friend class FormatSegment;
};
