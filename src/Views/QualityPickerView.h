#pragma once

#include "Models/VideoQuality.h"

#include <QWidget>

class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

// The quality menu: the label "Quality" and a pop-up of every quality. Disabled, it fades to half
// opacity and keeps its choice.
class QualityPickerView : public QWidget
{
    Q_OBJECT

public:
    explicit QualityPickerView(QWidget *parent = nullptr);

    VideoQuality selectedQuality() const;
    void setSelectedQuality(VideoQuality quality);

    // The opacity it is drawn at (it eases between 1 and 0.5 as it is enabled and disabled).
    qreal opacity() const;

    QComboBox *comboBox() const { return m_combo; }

    static constexpr int maximumPickerWidth = 220;

signals:
    // The user chose a quality.
    void selectedQualityChanged(VideoQuality quality);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setOpacity(qreal opacity);
    void keepLabelColour();

    QLabel *m_label = nullptr;
    QComboBox *m_combo = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
