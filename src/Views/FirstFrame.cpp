#include "Views/FirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace FirstFrame {

namespace {

// Watches the widget until it is shown, then its window until it is exposed. A widget paints
// while the expose is delivered, so the work queued then runs after the first paint.
class Watcher : public QObject
{
public:
    Watcher(QWidget *window, QObject *context, std::function<void()> work)
        : QObject(context)
        , m_window(window)
        , m_work(std::move(work))
    {
        if (window->isVisible())
            watchWindow();
        else
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_window->removeEventFilter(this);
            watchWindow();
        } else if (watched == m_handle && event->type() == QEvent::Expose
            && m_handle->isExposed()) {
            finish();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The widget is shown: its native window is there (unless the window system is not asked to
    // show it at all) and soon exposed.
    void watchWindow()
    {
        m_handle = m_window->windowHandle();
        if (m_handle && m_handle->isExposed()) {
            finish();
            return;
        }
        if (m_handle)
            m_handle->installEventFilter(this);
        QTimer::singleShot(latest, this, [this] { finish(); });
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_handle)
            m_handle->removeEventFilter(this);
        // Queued: the expose being delivered now paints the window first.
        QTimer::singleShot(0, this, [this] {
            const std::function<void()> work = std::move(m_work);
            deleteLater();
            work();
        });
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    std::function<void()> m_work;
    bool m_done = false;
};

} // namespace

void whenShown(QWidget *window, QObject *context, std::function<void()> work)
{
    if (!window || !context)
        return;
    new Watcher(window->window(), context, std::move(work));
}

} // namespace FirstFrame
