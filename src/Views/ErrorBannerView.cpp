/*
 * Shows an error message as a banner: a warning symbol, the message on at most two lines and a
 * dismiss button, on an orange-tinted card. Dismissing, by the button or by a countdown armed on
 * each non-spontaneous show, stops the countdown and calls the owner's callback; the banner
 * neither hides nor deletes itself. The countdown runs on a clock that counts through sleep where
 * Linux offers one. Height follows width through layoutMessage, which sizing and painting both
 * call so that measured and drawn lines agree. The dismiss button is placed again on resize and on
 * a change of layout direction.
 */
#include "Views/ErrorBannerView.h"

#include "Views/CardPainting.h"
#include "Views/Design.h"
#include "Views/DesignTokens.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

// A one-shot timer on the clock that keeps counting while the computer sleeps, so a deadline
// that passed during sleep fires as soon as the computer wakes. Where the system has no such
// timer, a plain monotonic timer stands in.
class ContinuousTimer
{
public:
    // On Linux, a timerfd on CLOCK_BOOTTIME is watched by a socket notifier, which stays disabled
    // until start. Otherwise, or if the timerfd cannot be made, a coarse single-shot QTimer
    // parented to context is used. Whether m_fallback exists records which of the two backends the
    // object uses.
    ContinuousTimer(QObject *context, std::function<void()> onTimeout)
        : m_onTimeout(std::move(onTimeout))
    {
#ifdef Q_OS_LINUX
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, context);
            m_notifier->setEnabled(false);
            QObject::connect(m_notifier, &QSocketNotifier::activated, context, [this] {
                quint64 expirations = 0;
                // The timerfd becomes readable when it expires; reading its 8-byte expiration
                // count clears that. A short or failed read, such as one with nothing pending on
                // the non-blocking descriptor, is ignored.
                if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
                    return;
                // Disarming and disabling come before the callback, so the callback may start the
                // timer again.
                stop();
                m_onTimeout();
            });
            return;
        }
#endif
        m_fallback = new QTimer(context);
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::CoarseTimer);
        QObject::connect(m_fallback, &QTimer::timeout, context, [this] { m_onTimeout(); });
    }

    ~ContinuousTimer()
    {
#ifdef Q_OS_LINUX
        // The notifier is deleted before the descriptor it watches is closed; the fallback QTimer
        // is left to its parent, context.
        if (m_fd >= 0) {
            delete m_notifier;
            ::close(m_fd);
        }
#endif
    }

    ContinuousTimer(const ContinuousTimer &) = delete;
    ContinuousTimer &operator=(const ContinuousTimer &) = delete;

    void start(std::chrono::milliseconds interval)
    {
#ifdef Q_OS_LINUX
        if (m_fd >= 0) {
            // An all-zero value would disarm the timer instead: one nanosecond is "now".
            const auto nanoseconds
                = std::max<std::int64_t>(std::chrono::nanoseconds(interval).count(), 1);
            itimerspec spec {};
            // With flags 0 the value is relative to now: 1500 ms becomes 1'500'000'000 ns, split
            // into 1 s and 500'000'000 ns.
            spec.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
            spec.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
            ::timerfd_settime(m_fd, 0, &spec, nullptr);
            m_notifier->setEnabled(true);
            m_active = true;
            return;
        }
#endif
        m_fallback->start(interval);
    }

    void stop()
    {
#ifdef Q_OS_LINUX
        if (m_fd >= 0) {
            // An all-zero value disarms the timerfd.
            const itimerspec disarmed {};
            ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
            m_notifier->setEnabled(false);
            m_active = false;
            return;
        }
#endif
        m_fallback->stop();
    }

    bool isActive() const
    {
        return m_fallback ? m_fallback->isActive() : m_active;
    }

    std::chrono::milliseconds remaining() const
    {
        if (m_fallback)
            return m_fallback->isActive() ? m_fallback->remainingTimeAsDuration()
                                          : std::chrono::milliseconds(0);
#ifdef Q_OS_LINUX
        // timerfd_gettime gives the time left until expiry, truncated here to whole milliseconds;
        // a stopped timer or a failed call gives 0.
        itimerspec spec {};
        if (!m_active || ::timerfd_gettime(m_fd, &spec) != 0)
            return std::chrono::milliseconds(0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(spec.it_value.tv_sec)
            + std::chrono::nanoseconds(spec.it_value.tv_nsec));
#else
        return std::chrono::milliseconds(0);
#endif
    }

private:
    std::function<void()> m_onTimeout;
    QTimer *m_fallback = nullptr;
#ifdef Q_OS_LINUX
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
#endif
    bool m_active = false;
};

namespace {

// Shared by every banner and read when a banner is shown, so a change affects later shows, not a
// countdown already running.
std::chrono::milliseconds g_autoDismissInterval = std::chrono::seconds(8);

constexpr int padding = int(DesignTokens::spacingSmall) + 4;
constexpr int spacing = int(DesignTokens::spacingSmall);
constexpr int symbolSize = 16;
// The message never takes more than two lines; both sizing and painting rely on this cap through
// layoutMessage.
constexpr int maximumLines = 2;

const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString dismissSymbol = QStringLiteral("xmark.circle.fill");

// The banner's card; what is drawn on it is kept readable over it.
QColor bannerFill(const QPalette &palette)
{
    return Design::systemOrange(palette, 0.08);
}

QFont messageFont()
{
    return Design::font(Design::TextStyle::callout);
}

// The banner is one notification for assistive technologies, which announce it as it comes on
// screen without moving the focus; only its dismiss button is a child.
QAccessibleInterface *bannerAccessibility(const QString &className, QObject *object)
{
    // Only widgets of class ErrorBannerView get the Notification role; returning null leaves every
    // other object to the other factories.
    if (className == QLatin1String("ErrorBannerView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

class DismissButton : public QAbstractButton
{
public:
    // The button is reached with Tab but takes no focus from clicks; hover is turned on so that
    // enter and leave events arrive.
    explicit DismissButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setFixedSize(symbolSize, symbolSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pressed is fully opaque, hovered 0.8 and resting 0.6; the colour is then passed through
        // Design::legible against the banner's fill for graphic contrast.
        const qreal opacity = isDown() ? 1.0 : underMouse() ? 0.8 : 0.6;
        const QColor ground = bannerFill(palette());
        Design::paintSymbol(painter, dismissSymbol, QRectF(rect()),
            Design::legible(
                Design::secondary(palette(), opacity), palette(), Design::graphicContrast, ground));
        if (hasFocus()) {
            painter.setPen(QPen(Design::focusRing(palette(), ground), 2));
            painter.setBrush(Qt::NoBrush);
            // The 2-pixel ring is inset by 1, half its pen, so it stays inside the button.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

    bool event(QEvent *event) override
    {
        // Hover events alone do not repaint; the hover opacity only changes on screen through this
        // update.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(event);
    }
};

} // namespace

// Message lines as laid out for one width, with the font's line spacing and ascent for placing
// baselines; height is the line count times lineHeight.
struct ErrorBannerView::TextLines
{
    QStringList lines;
    int lineHeight = 0;
    int ascent = 0;
    int height() const { return int(lines.size()) * lineHeight; }
};

ErrorBannerView::ErrorBannerView(
    const QString &message, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
    , m_dismissButton(new DismissButton(this))
    , m_timer(std::make_unique<ContinuousTimer>(this, [this] { dismiss(); }))
{
    // Runs once per process, on the first banner constructed, through a static local initialised
    // by a lambda.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&bannerAccessibility);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    m_dismissButton->setAccessibleName(tr("Dismiss error"));
    connect(m_dismissButton, &QAbstractButton::clicked, this, &ErrorBannerView::dismiss);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMessage(message);
}

ErrorBannerView::~ErrorBannerView() = default;

void ErrorBannerView::setMessage(const QString &message)
{
    // Work is skipped only when the message is unchanged and the accessible name is already set.
    // The constructor's call therefore always sets the name, even for an empty message.
    if (message == m_message && !accessibleName().isEmpty())
        return;
    m_message = message;
    setAccessibleName(tr("Error: ") + message);
    // The height depends on the message's line count, so the layout is told that the size hint
    // changed.
    updateGeometry();
    update();
}

bool ErrorBannerView::isAutoDismissPending() const
{
    return m_timer->isActive();
}

std::chrono::milliseconds ErrorBannerView::autoDismissRemaining() const
{
    return m_timer->remaining();
}

std::chrono::milliseconds ErrorBannerView::autoDismissInterval()
{
    return g_autoDismissInterval;
}

void ErrorBannerView::setAutoDismissInterval(std::chrono::milliseconds interval)
{
    g_autoDismissInterval = interval;
}

void ErrorBannerView::dismiss()
{
    // Stopping first keeps the countdown from firing after a dismissal by the button.
    m_timer->stop();
    if (m_onDismiss)
        m_onDismiss();
}

int ErrorBannerView::textWidth(int width) const
{
    // The room left for text between the two symbol columns: padding, symbol and spacing on each
    // side. It is at least 1, so layout never gets a zero or negative width.
    return std::max(1, width - 2 * padding - 2 * symbolSize - 2 * spacing);
}

ErrorBannerView::TextLines ErrorBannerView::layoutMessage(int width) const
{
    const QFont font = messageFont();
    const QFontMetrics metrics(font);
    TextLines result;
    result.lineHeight = metrics.lineSpacing();
    result.ascent = metrics.ascent();

    // Line breaks in the text are kept; only two lines are shown, the second cut with "…". A
    // message may quote a pasted megabyte: no more is laid out than two lines can show.
    QString text
        = CardPainting::cappedText(m_message, CardPainting::charactersFitting(width, maximumLines));
    // Newlines become Unicode line separators, so QTextLayout breaks at them within one paragraph.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines are made until the text runs out or the second line is reached. That line takes all
    // the remaining text, with its breaks turned to spaces, elided to the width, so a longer
    // message ends in "…" there.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (result.lines.size() == maximumLines - 1) {
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            result.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        // The separator that ended the line is not drawn.
        shown.remove(QChar::LineSeparator);
        result.lines.append(shown);
    }
    layout.endLayout();
    // An empty message still yields one empty line, so the banner keeps one line's height.
    if (result.lines.isEmpty())
        result.lines.append(QString());
    return result;
}

int ErrorBannerView::heightForWidth(int width) const
{
    // The content is never shorter than the symbol: a message block under 16 pixels tall still
    // gives 16 + 2 * padding.
    const int content = std::max(symbolSize, layoutMessage(textWidth(width)).height());
    return content + 2 * padding;
}

QSize ErrorBannerView::sizeHint() const
{
    // A banner narrower than 300, including one not yet laid out, hints a width of 300; a wider
    // one hints its own width.
    const int width = std::max(this->width(), 300);
    return { width, heightForWidth(width) };
}

QSize ErrorBannerView::minimumSizeHint() const
{
    // Room for padding, both symbols and their spacings, plus 40 for text; the height is that of
    // the message laid out 300 wide.
    return { 2 * padding + 2 * symbolSize + 2 * spacing + 40, heightForWidth(300) };
}

void ErrorBannerView::placeDismissButton()
{
    // The dismiss button sits at the trailing edge, right in left-to-right and left in
    // right-to-left, centred vertically.
    const int x = layoutDirection() == Qt::RightToLeft ? padding : width() - padding - symbolSize;
    m_dismissButton->move(x, (height() - symbolSize) / 2);
}

void ErrorBannerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeDismissButton();
}

void ErrorBannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF card = QRectF(rect());
    const qreal radius = DesignTokens::cornerRadius;

    painter.fillPath(Design::continuousRoundedRect(card, radius), bannerFill(pal));
    // A half-pixel line just inside the card's edge.
    painter.setPen(QPen(Design::systemOrange(pal, 0.2), 0.5));
    painter.setBrush(Qt::NoBrush);
    // Insetting the path by a quarter pixel, half the 0.5 pen, puts the stroke's outer edge on the
    // card's edge.
    painter.drawPath(
        Design::continuousRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25));

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The warning symbol takes the leading edge, opposite the dismiss button, and is centred
    // vertically.
    const int symbolX = rtl ? width() - padding - symbolSize : padding;
    Design::paintSymbol(painter, warningSymbol,
        QRectF(symbolX, (height() - symbolSize) / 2.0, symbolSize, symbolSize),
        Design::legible(Design::systemOrange(pal), pal, Design::graphicContrast, bannerFill(pal)));

    const int available = textWidth(width());
    const TextLines text = layoutMessage(available);
    // In right-to-left, the text column is placed from the right, past the warning symbol and its
    // spacing; its width is the same either way.
    const int textX = rtl ? width() - padding - symbolSize - spacing - available
                          : padding + symbolSize + spacing;
    // The block of lines is centred vertically; each line is drawn in a rectangle that starts at
    // its baseline minus the ascent, one lineHeight further down per line.
    int baseline = (height() - text.height()) / 2 + text.ascent;
    painter.setFont(messageFont());
    painter.setPen(Design::secondaryText(pal, 1, bannerFill(pal)));
    for (const QString &line : text.lines) {
        const QRect lineRect(textX, baseline - text.ascent, available, text.lineHeight);
        painter.drawText(lineRect, Qt::AlignLeading | Qt::AlignTop | Qt::TextSingleLine, line);
        baseline += text.lineHeight;
    }
}

void ErrorBannerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock or another desktop is not the banner coming on screen.
    if (!event->spontaneous())
        m_timer->start(g_autoDismissInterval);
}

void ErrorBannerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A programmatic hide cancels the countdown; a spontaneous one leaves it running.
    if (!event->spontaneous())
        m_timer->stop();
}

void ErrorBannerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A change of direction moves the button to the other edge without any resize.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeDismissButton();
}
