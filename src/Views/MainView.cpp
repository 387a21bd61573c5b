#include "Views/MainView.h"

#include "Views/DownloadListView.h"

#include "ViewModels/DownloadViewModel.h"
#include "Views/Design.h"
#include "Views/ErrorBannerView.h"
#include "Views/FormatPickerView.h"
#include "Views/ProminentButton.h"
#include "Views/QualityPickerView.h"
#include "Views/URLInputView.h"
#include "Views/ViewAnimation.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QCoro/QCoroTask>

#include <cmath>

namespace MainViewParts {

namespace {
// The stack's spacing is 16; the banner stands only 8 above the link field.
constexpr int bannerGap = 8;
} // namespace

// Where the error banner comes and goes. Its height follows the banner's in and out, so the
// content below moves with it; the banner slides down from the top edge as it fades in, and a
// picture of it slides up as it fades out (the banner itself is gone at once, with its timer).
class BannerSlot : public QWidget
{
public:
    explicit BannerSlot(QWidget *parent)
        : QWidget(parent)
        , m_motion(new QVariantAnimation(this))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_motion->setDuration(ViewAnimation::springDuration());
        m_motion->setEasingCurve(ViewAnimation::spring());
        connect(m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setReveal(value.toReal()); });
        connect(m_motion, &QVariantAnimation::finished, this, [this] {
            if (!m_banner) {
                m_leaving = QPixmap();
                hide();
            }
        });
        hide();
    }

    ErrorBannerView *banner() const { return m_banner; }

    void present(const QString &message, std::function<void()> onDismiss)
    {
        if (m_banner) {
            m_banner->setMessage(message);
            return;
        }
        m_leaving = QPixmap();
        m_banner = new ErrorBannerView(message, std::move(onDismiss), this);
        m_effect = new QGraphicsOpacityEffect(m_banner);
        m_banner->setGraphicsEffect(m_effect);
        // A banner that takes the place of one just gone (the same error again) starts where that
        // one stood: at the slot's width and reveal, not at its own size and the effect's opacity.
        setReveal(m_reveal);
        show();
        m_banner->show();
        moveTo(1);
    }

    void remove()
    {
        if (!m_banner)
            return;
        ErrorBannerView *banner = m_banner;
        m_banner = nullptr;
        m_effect = nullptr;
        banner->setGraphicsEffect(nullptr);
        if (isVisible() && ViewAnimation::enabled())
            m_leaving = banner->grab();
        m_leavingHeight = banner->height();
        banner->hide();
        banner->deleteLater();
        moveTo(0);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(std::round(m_reveal * (contentHeight(width) + bannerGap)));
    }
    QSize sizeHint() const override { return { 0, heightForWidth(width()) }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeBanner();
    }

    void paintEvent(QPaintEvent *) override
    {
        if (m_leaving.isNull())
            return;
        QPainter painter(this);
        painter.setOpacity(m_reveal);
        const qreal ratio = m_leaving.devicePixelRatio();
        const int y = height() - bannerGap - int(m_leaving.height() / ratio);
        painter.drawPixmap(QPoint(0, y), m_leaving);
    }

private:
    int contentHeight(int width) const
    {
        if (m_banner)
            return m_banner->heightForWidth(width);
        return m_leavingHeight;
    }

    void moveTo(qreal target)
    {
        m_motion->stop();
        if (!ViewAnimation::enabled() || !isVisible() || m_reveal == target) {
            setReveal(target);
            if (!m_banner) {
                m_leaving = QPixmap();
                hide();
            }
            return;
        }
        m_motion->setStartValue(m_reveal);
        m_motion->setEndValue(target);
        m_motion->start();
    }

    void setReveal(qreal reveal)
    {
        m_reveal = reveal;
        if (m_effect) {
            m_effect->setOpacity(std::clamp(reveal, 0.0, 1.0));
            m_effect->setEnabled(reveal < 1);
        }
        updateGeometry();
        placeBanner();
        update();
    }

    void placeBanner()
    {
        if (!m_banner)
            return;
        const int bannerHeight = m_banner->heightForWidth(width());
        // Its bottom edge comes down with the slot's, so it moves in from the top.
        m_banner->setGeometry(0, height() - bannerGap - bannerHeight, width(), bannerHeight);
    }

    QPointer<ErrorBannerView> m_banner;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPixmap m_leaving;
    int m_leavingHeight = 0;
    qreal m_reveal = 0;
    QVariantAnimation *m_motion;
};

namespace {

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Design::primary(palette(), 0.1));
    }
};

} // namespace

} // namespace MainViewParts

using MainViewParts::BannerSlot;

MainView::MainView(DownloadViewModel &viewModel, QWidget *jobList, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_urlInput(new URLInputView(this))
    , m_qualityPicker(new QualityPickerView(this))
    , m_formatPicker(new FormatPickerView(this))
    , m_downloadButton(
          new ProminentButton(QStringLiteral("arrow.down.circle.fill"), tr("Download"), this))
    , m_bannerSlot(new BannerSlot(this))
{
    setMinimumSize(500, 400);
    // Assistive technologies read the children in their order: the banner stands above the
    // field, so it comes first.
    m_bannerSlot->lower();

    m_downloadButton->setAccessibleName(tr("Download video"));
    m_downloadButton->setAccessibleDescription(
        tr("Downloads the video at the specified URL with the selected quality"));

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(m_qualityPicker, 0, Qt::AlignVCenter);
    controls->addWidget(m_formatPicker, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(m_downloadButton, 0, Qt::AlignVCenter);

    auto *input = new QVBoxLayout;
    input->setSpacing(12);
    input->addWidget(m_urlInput);
    input->addLayout(controls);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    stack->setSpacing(0);
    stack->addWidget(m_bannerSlot);
    stack->addLayout(input);
    stack->addSpacing(16);
    stack->addWidget(new MainViewParts::Divider(this));
    stack->addSpacing(16);
    if (jobList)
        stack->addWidget(jobList, 1);
    else
        stack->addStretch(1);

    // The controls show the view model's values and write the user's changes back.
    m_urlInput->setUrlInput(m_viewModel.urlInput());
    m_qualityPicker->setSelectedQuality(m_viewModel.selectedQuality());
    m_formatPicker->setSelectedFormat(m_viewModel.selectedFormat());
    connect(
        m_urlInput, &URLInputView::urlInputChanged, &m_viewModel, &DownloadViewModel::setUrlInput);
    connect(&m_viewModel, &DownloadViewModel::urlInputChanged, this, [this] {
        m_urlInput->setUrlInput(m_viewModel.urlInput());
        updateDownloadEnabled();
    });
    connect(m_qualityPicker, &QualityPickerView::selectedQualityChanged, &m_viewModel,
        &DownloadViewModel::setSelectedQuality);
    connect(&m_viewModel, &DownloadViewModel::selectedQualityChanged, this,
        [this] { m_qualityPicker->setSelectedQuality(m_viewModel.selectedQuality()); });
    connect(m_formatPicker, &FormatPickerView::selectedFormatChanged, &m_viewModel,
        &DownloadViewModel::setSelectedFormat);
    connect(&m_viewModel, &DownloadViewModel::selectedFormatChanged, this, [this] {
        m_formatPicker->setSelectedFormat(m_viewModel.selectedFormat());
        updateQualityEnabled();
    });
    connect(
        &m_viewModel, &DownloadViewModel::errorMessageChanged, this, &MainView::showErrorMessage);

    connect(
        m_urlInput, &URLInputView::focusRequestedChanged, this, &MainView::focusRequestedChanged);

    connect(m_downloadButton, &QPushButton::clicked, this, &MainView::submitDownload);
    m_downloadShortcut = new QShortcut(this);
    m_downloadShortcut->setKeys(
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    m_downloadShortcut->setContext(Qt::WindowShortcut);
    m_downloadShortcut->setAutoRepeat(false);
    connect(m_downloadShortcut, &QShortcut::activated, this, &MainView::submitDownload);

    // The screen's own controls come first in the keyboard order, before the job list.
    setTabOrder(m_urlInput->editor(), m_qualityPicker->comboBox());
    setTabOrder(m_qualityPicker->comboBox(), m_formatPicker->segment(DownloadFormat::mp4));
    setTabOrder(
        m_formatPicker->segment(DownloadFormat::mp4), m_formatPicker->segment(DownloadFormat::mp3));
    setTabOrder(m_formatPicker->segment(DownloadFormat::mp3), m_downloadButton);

    updateQualityEnabled();
    updateDownloadEnabled();
    showErrorMessage();
}

MainView::~MainView() = default;

bool MainView::focusRequested() const
{
    return m_urlInput->focusRequested();
}

void MainView::setFocusRequested(bool requested)
{
    m_urlInput->setFocusRequested(requested);
}

ErrorBannerView *MainView::errorBanner() const
{
    return m_bannerSlot->banner();
}

void MainView::submitDownload()
{
    if (!m_downloadButton->isEnabled())
        return;
    setSubmitting(true);
    QCoro::connect(m_viewModel.submit(), this, [this] { setSubmitting(false); });
}

MainView *MainView::create(
    DownloadViewModel &viewModel, ThumbnailLoader &thumbnails, QWidget *parent)
{
    auto *list = new DownloadListView(viewModel, thumbnails);
    auto *screen = new MainView(viewModel, list, parent);
    connect(list, &DownloadListView::cancelRequested, screen, &MainView::cancelDownload);
    connect(list, &DownloadListView::dismissRequested, screen, &MainView::dismissDownload);
    return screen;
}

void MainView::cancelDownload(const QUuid &id)
{
    QCoro::connect(m_viewModel.cancelDownload(id), this, [] {});
}

void MainView::dismissDownload(const QUuid &id)
{
    m_viewModel.dismissDownload(id);
}

void MainView::setSubmitting(bool submitting)
{
    m_isSubmitting = submitting;
    m_downloadButton->setBusy(submitting);
    m_urlInput->setReadOnly(submitting);
    updateDownloadEnabled();
}

void MainView::updateDownloadEnabled()
{
    const bool enabled
        = !m_isSubmitting && !QStringView(m_viewModel.urlInput()).trimmed().isEmpty();
    m_downloadButton->setEnabled(enabled);
    m_downloadShortcut->setEnabled(enabled);
}

void MainView::updateQualityEnabled()
{
    // MP3 is always audio only; the quality stays chosen for the next video.
    m_qualityPicker->setEnabled(m_viewModel.selectedFormat() != DownloadFormat::mp3);
}

void MainView::showErrorMessage()
{
    if (const auto &message = m_viewModel.errorMessage()) {
        m_bannerSlot->present(*message, [this] { m_viewModel.setErrorMessage(std::nullopt); });
        // Its dismiss button comes right after the field in the keyboard order, not after the
        // whole job list.
        setTabOrder(m_urlInput->editor(), m_bannerSlot->banner()->dismissButton());
    } else {
        m_bannerSlot->remove();
    }
}
