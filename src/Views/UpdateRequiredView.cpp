#include "Views/UpdateRequiredView.h"

#include "Views/Design.h"
#include "Views/StyledLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The screen's two-colour gradient, from `start` to `end`.
QLinearGradient brandGradient(const QPointF &start, const QPointF &end)
{
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, QColor::fromRgbF(0.6f, 0.2f, 1.0f));
    gradient.setColorAt(1, QColor::fromRgbF(0.2f, 0.5f, 1.0f));
    return gradient;
}

// The version row's ground: the text colour at 5 %.
QColor versionRowFill(const QPalette &palette)
{
    return Design::primary(palette, 0.05);
}

QColor secondaryText(const QPalette &palette)
{
    return Design::secondaryText(palette, 1, versionRowFill(palette));
}

// A symbol filled with the gradient from its top-leading to its bottom-trailing corner.
class GradientSymbol : public QWidget
{
public:
    GradientSymbol(const QString &name, qreal size, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
        , m_size(size)
    {
        setFixedSize(QSizeF(size, size).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal ratio = devicePixelRatioF();
        QImage image(
            (QSizeF(m_size, m_size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter mask(&image);
            mask.setRenderHint(QPainter::Antialiasing);
            const QRectF box(0, 0, m_size, m_size);
            Design::paintSymbol(mask, m_name, box, Qt::white);
            mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            mask.fillRect(box,
                brandGradient(rtl ? box.topRight() : box.topLeft(),
                    rtl ? box.bottomLeft() : box.bottomRight()));
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }

private:
    QString m_name;
    qreal m_size;
};

// The version row's ground: a rounded rectangle of versionRowFill.
class VersionRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(
            Design::continuousRoundedRect(QRectF(rect()), 8), versionRowFill(palette()));
    }
};

// The full-width button with white text on the gradient, leading to trailing.
class GradientButton : public QAbstractButton
{
public:
    GradientButton(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setFont(Design::font(Design::TextStyle::headline));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(text()) + 40, fontMetrics().height() + 24 };
    }

protected:
    // Return and Enter press the focused button, as in the first-run sheet; Space is the base
    // class's.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!event->isAutoRepeat())
                animateClick();
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const QPainterPath shape = Design::continuousRoundedRect(box, 10);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QPointF leading(rtl ? box.right() : box.left(), box.center().y());
        const QPointF trailing(rtl ? box.left() : box.right(), box.center().y());
        // White reads on both ends of the gradient, also lit by the pointer.
        QLinearGradient fill = brandGradient(leading, trailing);
        QGradientStops stops = fill.stops();
        for (QGradientStop &stop : stops) {
            stop.second = Design::darkenedForWhite(stop.second, Design::accentLabelContrast);
            if (underMouse() && !isDown())
                stop.second
                    = Design::darkenedForWhite(Design::over(QColor(255, 255, 255, 24), stop.second),
                        Design::minimumLabelContrast);
        }
        fill.setStops(stops);
        painter.fillPath(shape, fill);
        if (isDown())
            painter.fillPath(shape, QColor(0, 0, 0, 40));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawPath(Design::continuousRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 8));
        }
    }
};

} // namespace

UpdateRequiredView::UpdateRequiredView(const QUrl &updateURL, OpenURL openURL, QWidget *parent)
    : QDialog(parent,
        // A dialog that names no window function lets the window manager offer all of them, and
        // minimising it would hide the blocked window with it, out of reach. With the close
        // function alone it can only be moved and asked to close, which it refuses.
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_updateURL(updateURL)
    , m_openURL(openURL ? std::move(openURL)
                        : OpenURL([](const QUrl &url) { QDesktopServices::openUrl(url); }))
{
    setObjectName(QStringLiteral("updateRequiredView"));
    // Named by its title, in the title bar and for assistive technologies.
    setWindowTitle(titleText());
    setFixedSize(fixedSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    layout->addSpacing(8);
    auto *icon = new GradientSymbol(QStringLiteral("arrow.down.circle.fill"), 52, this);
    icon->setObjectName(QStringLiteral("updateIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new StyledLabel(
        titleText(), Design::font(Design::TextStyle::title2, QFont::Bold),
        [](const QPalette &palette) { return Design::primary(palette); }, this);
    title->setObjectName(QStringLiteral("updateTitle"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto *message = new StyledLabel(
        messageText(), Design::font(Design::TextStyle::callout), secondaryText, this);
    message->setObjectName(QStringLiteral("updateMessage"));
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    message->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(message);

    auto *versionRow = new VersionRow(this);
    versionRow->setObjectName(QStringLiteral("updateVersionRow"));
    auto *row = new QHBoxLayout(versionRow);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    const QFont caption = Design::font(Design::TextStyle::caption);
    const QFont mono = Design::monospaced(caption);
    auto *currentLabel = new StyledLabel(tr("Current:"), caption, secondaryText, versionRow);
    auto *current = new StyledLabel(currentVersion(), mono, secondaryText, versionRow);
    current->setObjectName(QStringLiteral("updateCurrentVersion"));
    auto *arrow = new SymbolView(QStringLiteral("arrow.right"),
        Design::pixelSize(Design::TextStyle::caption), secondaryText, versionRow);
    auto *latest = new StyledLabel(
        tr("Latest"), mono,
        [](const QPalette &palette) {
            return Design::legible(Design::systemGreen(palette), palette, Design::textContrast,
                versionRowFill(palette));
        },
        versionRow);
    latest->setObjectName(QStringLiteral("updateLatest"));
    row->addWidget(currentLabel, 0, Qt::AlignVCenter);
    row->addWidget(current, 0, Qt::AlignVCenter);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    row->addWidget(latest, 0, Qt::AlignVCenter);
    layout->addWidget(versionRow, 0, Qt::AlignHCenter);

    // The flexible space of at least 4 points, with the stack's spacing on both of its sides: the
    // layout puts its spacing once between the row and the button, and none beside a spacer.
    layout->addStretch(1);
    layout->addSpacing(4 + layout->spacing());

    auto *button = new GradientButton(tr("Download Update"), this);
    button->setObjectName(QStringLiteral("downloadUpdateButton"));
    m_downloadButton = button;
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(20, 0, 20, 0);
    buttonRow->addWidget(button);
    layout->addLayout(buttonRow);

    auto *footnote = new StyledLabel(
        tr("The app cannot be used until it is updated."),
        Design::font(Design::TextStyle::caption2),
        [](const QPalette &palette) { return Design::secondaryText(palette, 0.6); }, this);
    footnote->setObjectName(QStringLiteral("updateFootnote"));
    footnote->setAlignment(Qt::AlignHCenter);
    layout->addWidget(footnote);
    // A spacer takes no layout spacing beside it: it is the whole padding.
    layout->addSpacing(20);

    connect(button, &QAbstractButton::clicked, this, &UpdateRequiredView::openUpdateURL);
    button->setFocus();

    // Quitting closes every window first and gives up when one refuses: this one must not
    // refuse then.
    qApp->installEventFilter(this);
}

QString UpdateRequiredView::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QString UpdateRequiredView::titleText()
{
    return tr("Update Required");
}

QString UpdateRequiredView::messageText()
{
    return tr("A critical update is available for Zelp.") + QLatin1Char('\n')
        + tr("Please update to continue using the app.");
}

void UpdateRequiredView::openUpdateURL()
{
    m_openURL(m_updateURL);
}

void UpdateRequiredView::reject()
{
}

void UpdateRequiredView::closeEvent(QCloseEvent *event)
{
    if (m_quitting)
        event->accept();
    else
        event->ignore();
}

bool UpdateRequiredView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && !m_quitting) {
        m_quitting = true;
        // Should the quit be called off, the dialog is back on the next turn.
        QTimer::singleShot(0, this, [this] {
            m_quitting = false;
            if (!isVisible())
                show();
        });
    }
    return QDialog::eventFilter(watched, event);
}
