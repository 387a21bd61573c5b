#pragma once

#include "Models/DownloadHistoryItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class HistoryViewModel;

// The records of one history screen: the history view model's records, all of them or only those
// of one format ("MP3" for Music, "MP4" for Videos; a record without a format counts as "MP4";
// the comparison is exact, case included). A load or a clear resets the model; deleting one
// record removes its row only; the rest of a long history, appended after a load, adds rows at
// the end.
//
// Roles: Qt::DisplayRole is the card's headline (the title, or the link when the title is empty);
// RecordRole the record (DownloadHistoryItem); IdRole the record's id; ThumbnailURLRole the video
// site's thumbnail address for the record's link (the download manager's rule), invalid when the
// rule gives none.
class HistoryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        IdRole,
        ThumbnailURLRole,
    };
    Q_ENUM(Role)

    // The view model must stay while the model is used; should it go first, the model empties.
    explicit HistoryListModel(const HistoryViewModel &viewModel,
        std::optional<QString> formatFilter = std::nullopt, QObject *parent = nullptr);

    const std::optional<QString> &formatFilter() const { return m_formatFilter; }
    void setFormatFilter(std::optional<QString> formatFilter);

    // The image host of the thumbnail addresses: the one the download manager is given, from the
    // environment's endpoints, unless set.
    const QUrl &thumbnailHost() const { return m_thumbnailHost; }
    void setThumbnailHost(const QUrl &host);
    std::optional<QUrl> thumbnailURL(const DownloadHistoryItem &item) const;

    // row must be a valid row.
    const DownloadHistoryItem &itemAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether the record is listed under the filter.
    static bool matches(
        const DownloadHistoryItem &item, const std::optional<QString> &formatFilter);

private:
    const QList<DownloadHistoryItem> &items() const;
    void rebuildRows();
    void itemsAboutToBeInserted(int first, int last);
    void itemsInserted(int first, int last);
    void itemAboutToBeRemoved(int index);
    void itemRemoved(int index);
    void forgetViewModel();

    QPointer<const HistoryViewModel> m_viewModel;
    std::optional<QString> m_formatFilter;
    QUrl m_thumbnailHost;
    // With a filter: the indexes in the view model's list of the listed records, ascending.
    QList<int> m_rows;
    bool m_removingRow = false;
};
