#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

// The dialogs shown over one window as sheets: each blocks the window, and every sheet under it,
// until it is finished, without Qt's window modality. A window blocked by a modal dialog no longer
// receives the window system's close requests, and the application's shortcuts (Quit) stop acting
// on it; a sheet leaves both working, so closing the window and Ctrl+Q always quit.
//
// Blocking means: the window's content (a main window's central widget, else its child widgets)
// and every earlier sheet are disabled while a newer sheet is up; activating the window brings the
// newest sheet forward. Sheets are centred on the window as it stands, and follow it when it moves
// or changes size (the window manager may place the window after a sheet was shown).
class WindowSheets : public QObject
{
    Q_OBJECT

public:
    // The sheets of `window`'s top-level window, made on first use and owned by that window.
    static WindowSheets &of(QWidget *window);

    // Shows `sheet` (a dialog whose parent is in this window) over the window and every sheet
    // already shown. It stays a sheet until it finishes or is destroyed.
    void present(QDialog *sheet);

    // Oldest first.
    QList<QDialog *> sheets() const;
    QDialog *top() const;
    bool isBlocked() const { return !sheets().isEmpty(); }

    // Rejects every sheet, newest first, as if the user had dismissed it.
    void dismissAll();
    void bringTopForward();
    void centre(QDialog *sheet) const;

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowSheets(QWidget *window);
    void remove(QObject *sheet);
    void update();
    QList<QWidget *> content() const;

    QWidget *m_window;
    // The sheets as objects: a sheet is no longer a QDialog when its destruction is announced.
    QList<QPointer<QObject>> m_sheets;
    // What this object disabled, and enables again once no sheet is left.
    QList<QPointer<QWidget>> m_disabled;
};
