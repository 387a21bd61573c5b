#include "Views/WindowSheets.h"

#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <utility>

WindowSheets &WindowSheets::of(QWidget *window)
{
    QWidget *top = window->window();
    if (auto *existing = top->findChild<WindowSheets *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new WindowSheets(top);
}

WindowSheets::WindowSheets(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("windowSheets"));
    m_window->installEventFilter(this);
}

void WindowSheets::present(QDialog *sheet)
{
    if (!sheet || m_sheets.contains(sheet))
        return;
    // Before it is shown: a modal sheet would take the window's close requests and shortcuts.
    sheet->setWindowModality(Qt::NonModal);
    m_sheets.append(sheet);
    connect(sheet, &QDialog::finished, this, [this, sheet] { remove(sheet); });
    connect(sheet, &QObject::destroyed, this, [this](QObject *gone) { remove(gone); });
    update();
    sheet->show();
    centre(sheet);
    bringTopForward();
}

QList<QDialog *> WindowSheets::sheets() const
{
    QList<QDialog *> shown;
    for (const QPointer<QObject> &sheet : m_sheets) {
        if (sheet)
            shown.append(static_cast<QDialog *>(sheet.data()));
    }
    return shown;
}

QDialog *WindowSheets::top() const
{
    const QList<QDialog *> shown = sheets();
    return shown.isEmpty() ? nullptr : shown.last();
}

void WindowSheets::dismissAll()
{
    while (QDialog *sheet = top()) {
        sheet->reject();
        // A sheet that refuses to go (the update-required dialog) is no longer a sheet here.
        remove(sheet);
    }
}

void WindowSheets::remove(QObject *sheet)
{
    const qsizetype before = m_sheets.size();
    m_sheets.removeIf(
        [sheet](const QPointer<QObject> &entry) { return !entry || entry.data() == sheet; });
    if (sheet)
        sheet->disconnect(this);
    if (m_sheets.size() != before) {
        update();
        bringTopForward();
    }
}

QList<QWidget *> WindowSheets::content() const
{
    if (auto *main = qobject_cast<QMainWindow *>(m_window))
        return main->centralWidget() ? QList<QWidget *> { main->centralWidget() }
                                     : QList<QWidget *> {};
    // Disabling the window itself would disable its sheets (its child windows) too.
    QList<QWidget *> parts;
    for (QObject *child : m_window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            parts.append(widget);
    }
    return parts;
}

void WindowSheets::update()
{
    const QList<QDialog *> shown = sheets();
    for (QDialog *sheet : shown)
        sheet->setEnabled(sheet == shown.last());

    if (!shown.isEmpty()) {
        for (QWidget *part : content()) {
            if (part->isEnabled()) {
                part->setEnabled(false);
                m_disabled.append(part);
            }
        }
    } else {
        for (const QPointer<QWidget> &part : std::exchange(m_disabled, {})) {
            if (part)
                part->setEnabled(true);
        }
    }
    emit changed();
}

void WindowSheets::centre(QDialog *sheet) const
{
    if (!sheet || !sheet->isVisible())
        return;
    QRect frame = sheet->frameGeometry();
    frame.moveCenter(m_window->frameGeometry().center());
    if (frame.topLeft() != sheet->frameGeometry().topLeft())
        sheet->move(frame.topLeft());
}

void WindowSheets::bringTopForward()
{
    if (QDialog *sheet = top(); sheet && sheet->isVisible()) {
        sheet->raise();
        sheet->activateWindow();
    }
}

bool WindowSheets::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            for (QDialog *sheet : sheets())
                centre(sheet);
            break;
        case QEvent::ActivationChange:
            // Activating a blocked window brings its newest sheet forward, on the next turn so
            // that the window system has finished activating the window first.
            if (m_window->isActiveWindow() && isBlocked())
                QTimer::singleShot(0, this, &WindowSheets::bringTopForward);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
