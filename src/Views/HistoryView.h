#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CardListView;
class FileActions;
class HistoryFileSizes;
class HistoryListDelegate;
class HistoryListModel;
class HistoryViewModel;
class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class ThumbnailLoader;

// One history screen: all records (History), or those of one format ("MP3" for Music, "MP4" for
// Videos). It loads the records each time it is shown and shows exactly one of four states: the
// loading state (also while the rest of a long history is read and none of it is listed yet),
// the error, the empty state or the list of cards. Each card offers Play and
// Reveal for its file and Delete on its context menu; Clear History (the screen's toolbar action)
// deletes every record of the history, whatever the screen's format.
class HistoryView : public QWidget
{
    Q_OBJECT

public:
    enum class State { loading, error, empty, list };
    Q_ENUM(State)

    HistoryView(HistoryViewModel &viewModel, std::optional<QString> formatFilter,
        ThumbnailLoader &thumbnails, QWidget *parent = nullptr);
    ~HistoryView() override;

    // "Clear History", for the window's toolbar while this screen is shown. Enabled while the
    // history holds any record, listed on this screen or not.
    QAction *clearHistoryAction() const { return m_clearHistory; }

    State state() const;
    HistoryListModel &model() const { return *m_model; }
    CardListView &list() const { return *m_list; }
    HistoryListDelegate &delegate() const { return *m_delegate; }
    HistoryFileSizes &fileSizes() const { return *m_fileSizes; }

    // Where Play and Reveal go; the screen's own (the desktop's default handlers) unless set.
    void setFileActions(FileActions *actions);

    // The context menu of the card of that record: "Delete". Shown by a right click on a card.
    QMenu *createContextMenu(const QUuid &id, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateState();
    // Reads the sizes of the files of rows first to last; from row 0, anew.
    void readFileSizes(int first, int last);
    void showContextMenu(const QPoint &position);
    void keepVisibleThumbnails();
    void setErrorText(const QString &text);
    void animateEmptyState();

    HistoryViewModel &m_viewModel;
    ThumbnailLoader &m_thumbnails;
    HistoryListModel *m_model;
    HistoryFileSizes *m_fileSizes;
    QAction *m_clearHistory;
    QStackedWidget *m_stack;
    QWidget *m_loadingState;
    QWidget *m_errorState;
    QLabel *m_errorText;
    QWidget *m_emptyState;
    CardListView *m_list;
    HistoryListDelegate *m_delegate;
    FileActions *m_ownFileActions = nullptr;
    QPointer<FileActions> m_fileActions;
    QTimer *m_retainTimer;
    QTimer *m_dateTimer;
};
