#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class DownloadViewModel;
class ThumbnailLoader;
class ErrorBannerView;
class FormatPickerView;
class ProminentButton;
class QShortcut;
class QualityPickerView;
class URLInputView;

namespace MainViewParts {
class BannerSlot;
}

// The Downloads screen: the error banner while the view model holds an error, the link field, the
// quality menu, the format switch and the Download button, a divider, and the job list that the
// caller builds. The Download button (or Ctrl+Return) submits the field once and turns a spinner
// until the submission is over; meanwhile the field is read-only, so nothing typed then is lost
// when the view model empties it.
class MainView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool focusRequested READ focusRequested WRITE setFocusRequested NOTIFY
            focusRequestedChanged)

public:
    // jobList may be null; it is placed under the divider and owned by the screen from then on.
    MainView(DownloadViewModel &viewModel, QWidget *jobList, QWidget *parent = nullptr);
    // The whole downloads screen: this screen over a job list of the view model's jobs, whose
    // cancel and dismiss actions it carries out.
    static MainView *create(
        DownloadViewModel &viewModel, ThumbnailLoader &thumbnails, QWidget *parent = nullptr);
    ~MainView() override;

    bool isSubmitting() const { return m_isSubmitting; }

    // The new-download trigger, handed on to the link field: consumed once, see URLInputView.
    bool focusRequested() const;
    void setFocusRequested(bool requested);

    // The banner on screen, or null while the view model holds no error.
    ErrorBannerView *errorBanner() const;

    static constexpr int contentPadding = 20;

signals:
    void focusRequestedChanged(bool requested);

public slots:
    // What the Download button and Ctrl+Return do; nothing while the button is disabled.
    void submitDownload();
    // The job list's actions: cancel runs on in the view model (a refusal ends in the banner);
    // dismiss takes a finished job off the list at once.
    void cancelDownload(const QUuid &id);
    void dismissDownload(const QUuid &id);

private:
    void setSubmitting(bool submitting);
    void updateDownloadEnabled();
    void updateQualityEnabled();
    void showErrorMessage();

    DownloadViewModel &m_viewModel;
    bool m_isSubmitting = false;
    URLInputView *m_urlInput = nullptr;
    QualityPickerView *m_qualityPicker = nullptr;
    FormatPickerView *m_formatPicker = nullptr;
    ProminentButton *m_downloadButton = nullptr;
    QShortcut *m_downloadShortcut = nullptr;
    MainViewParts::BannerSlot *m_bannerSlot = nullptr;
};
