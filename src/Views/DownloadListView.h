#pragma once

#include "ViewModels/DownloadFilter.h"

#include <QUuid>
#include <QWidget>

class DownloadListDelegate;
class DownloadListModel;
class DownloadViewModel;
class JobListView;
class PageFade;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class ThumbnailLoader;

// The lower half of the downloads screen: the filter bar with its count chip, and either the
// empty state, the "No … downloads" text, or the job column (a list view whose cards a delegate
// paints, so only the cards in sight cost anything).
class DownloadListView : public QWidget
{
    Q_OBJECT

public:
    DownloadListView(
        DownloadViewModel &viewModel, ThumbnailLoader &thumbnails, QWidget *parent = nullptr);
    ~DownloadListView() override;

    DownloadFilter selectedFilter() const;
    void setSelectedFilter(DownloadFilter filter);

    DownloadListModel &model() const { return *m_model; }
    JobListView &jobColumn() const { return *m_jobColumn; }
    DownloadListDelegate &delegate() const { return *m_delegate; }

    // For tests: how long cards take to come and go, and a new filter to settle in.
    void setMotionDurations(int rowChangeMs, int filterMs);
    // True while a new filter's content dissolves in over the old one.
    bool isFilterTransitionRunning() const;

signals:
    // The card asks; the screen decides (cancel through the view model, dismiss from its list).
    void cancelRequested(const QUuid &id);
    void dismissRequested(const QUuid &id);

private:
    void updateContent();
    void updateChip();
    // The page that updateContent() shows for that filter.
    QWidget *pageFor(DownloadFilter filter) const;

    DownloadViewModel &m_viewModel;
    DownloadListModel *m_model;
    DownloadListDelegate *m_delegate;
    QWidget *m_filterBar;
    QLabel *m_chip;
    QButtonGroup *m_filterButtons;
    QStackedWidget *m_stack;
    QWidget *m_emptyState;
    QLabel *m_filterEmptyText;
    JobListView *m_jobColumn;
    PageFade *m_pageFade;
};
