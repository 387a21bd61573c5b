/*
 * Builds each settings section from form rows and binds it to the settings view model in both
 * directions. Every constructor lays out its rows once and connects each control's user signal
 * straight to a view-model setter or action. It then connects the view model's change signals to a
 * private refresh and calls refresh once, so the first paint already shows the current state. Each
 * refresh reads every property it depends on and writes them all to the controls, showing or
 * hiding dependent rows; the card redraws its hairlines when a row hides. AboutSection has no view
 * model and takes its values once.
 */
#include "Views/SettingsSections.h"

#include "Models/CookieBrowser.h"
#include "Models/SubtitleFormat.h"
#include "Platform/PlatformProfile.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/ActivityIndicator.h"
#include "Views/FormControls.h"
#include "Views/ToggleSwitch.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Every control is announced by the title the user sees next to it.
template <typename Control> Control *titled(Control *control, const QString &title)
{
    control->setAccessibleName(title);
    return control;
}

QPushButton *pushButton(const QString &title, QWidget *parent)
{
    return titled(new FormButton(title, parent), title);
}

QComboBox *picker(const QString &title, QWidget *parent)
{
    return titled(new FormPicker(parent), title);
}

StyledLabel *label(
    const QString &text, Design::TextStyle style, StyledLabel::ColourRule colour, QWidget *parent)
{
    return new StyledLabel(text, Design::font(style), std::move(colour), parent);
}

QColor secondaryText(const QPalette &palette)
{
    // Secondary text made readable over the card tint, because all these labels stand on a card.
    return Design::secondaryText(palette, 1, FormCard::tint(palette));
}

QColor onCard(const QColor &colour, const QPalette &palette, qreal contrast = Design::textContrast)
{
    // Text contrast by default; the up-to-date mark passes the graphic contrast instead.
    return Design::legible(colour, palette, contrast, FormCard::tint(palette));
}

// A row of small print: no minimum height, text wrapped to the card's width.
void makeCaptionRow(FormRow *row)
{
    // Clears the 40-pixel floor that FormRow sets, so a caption row is only as tall as its text
    // and margins; a caller may set another floor afterwards.
    row->setMinimumHeight(0);
}

// The spinners are the small control size; symbols at the caption style are a little taller
// than its letters.
constexpr qreal smallIndicator = 16;
qreal captionSymbolSize()
{
    // A 10-pixel caption, for example, gives a 13-pixel symbol.
    return Design::pixelSize(Design::TextStyle::caption) * 1.3;
}

} // namespace

DownloadsSection::DownloadsSection(SettingsViewModel &viewModel, QWidget *parent)
    : FormSection(tr("Downloads"), parent)
    , m_viewModel(viewModel)
{
    FormRow *row = addRow();
    row->addTitle(tr("Save to:"));
    row->addStretch();
    // Elided in the middle, so a long folder name shrinks before the button is squeezed; the
    // stretch before it keeps the name next to the button.
    m_folderName = new ElidedLabel(Design::font(Design::TextStyle::body), secondaryText, row);
    m_folderName->setObjectName(QStringLiteral("downloadFolderName"));
    row->addWidget(m_folderName);
    QPushButton *change = pushButton(tr("Change..."), row);
    row->addWidget(change);
    // The folder is stored only by the view model's choosing, after its folder check.
    connect(change, &QPushButton::clicked, this, [this] { m_viewModel.chooseDownloadLocation(); });

    connect(&m_viewModel, &SettingsViewModel::downloadLocationChanged, this,
        &DownloadsSection::refresh);
    // Called once here and again on every location change, so the label never shows an old folder.
    refresh();
}

QString DownloadsSection::folderName(const QUrl &folder)
{
    // Local addresses use their file path, others the address's path; cleanPath drops a trailing
    // slash, so /home/a/Downloads/ still gives Downloads.
    const QString path
        = QDir::cleanPath(folder.isLocalFile() ? folder.toLocalFile() : folder.path());
    const QString name = QFileInfo(path).fileName();
    // A path with no last component, such as /, gives an empty file name, so the whole path is
    // shown instead.
    return name.isEmpty() ? path : name;
}

void DownloadsSection::refresh()
{
    m_folderName->setText(folderName(m_viewModel.downloadLocation()));
    // ElidedLabel's size hint depends on its text, so the layout is told to ask for it again.
    m_folderName->updateGeometry();
}

EngineSection::EngineSection(SettingsViewModel &viewModel, QWidget *parent)
    : FormSection(tr("Download Engine"), parent)
    , m_viewModel(viewModel)
{
    FormRow *versionRow = addRow();
    versionRow->setObjectName(QStringLiteral("versionRow"));
    versionRow->addTitle(tr("Update Engine"));
    versionRow->addStretch();
    m_checking = new ActivityIndicator(smallIndicator, versionRow);
    m_checking->setObjectName(QStringLiteral("checkingIndicator"));
    versionRow->addWidget(m_checking);
    // A 4-pixel gap that shows and hides with the spinner, so no stray space stays before the
    // version while nothing is being checked.
    m_checkingGap = new QWidget(versionRow);
    m_checkingGap->setFixedSize(4, 1);
    versionRow->addWidget(m_checkingGap);
    m_version = label(QString(), Design::TextStyle::body, secondaryText, versionRow);
    m_version->setObjectName(QStringLiteral("ytdlpVersion"));
    versionRow->addWidget(m_version);
    // Faded instead of hidden, so the version text does not shift when the mark comes and goes.
    m_upToDate = new FadingSymbol(
        QStringLiteral("checkmark.circle.fill"), captionSymbolSize(),
        [](const QPalette &palette) {
            return onCard(Design::systemGreen(palette), palette, Design::graphicContrast);
        },
        versionRow);
    m_upToDate->setObjectName(QStringLiteral("upToDateMark"));
    versionRow->addWidget(m_upToDate);

    FormRow *checkRow = addRow();
    m_checkButton = pushButton(tr("Check for Updates"), checkRow);
    checkRow->addWidget(m_checkButton);
    checkRow->addStretch();
    connect(m_checkButton, &QPushButton::clicked, this, [this] { m_viewModel.checkForUpdates(); });

    // Built once and shown by refresh only while the view model reports an available update.
    m_updateRow = addRow();
    m_updateRow->setObjectName(QStringLiteral("updateRow"));
    m_updateText = label(
        QString(), Design::TextStyle::body,
        [](const QPalette &palette) { return onCard(Design::systemGreen(palette), palette); },
        m_updateRow);
    m_updateText->setObjectName(QStringLiteral("updateAvailable"));
    m_updateRow->addWidget(m_updateText);
    m_updateRow->addStretch();
    m_installing = new ActivityIndicator(smallIndicator, m_updateRow);
    m_installing->setObjectName(QStringLiteral("installingIndicator"));
    m_updateRow->addWidget(m_installing);
    m_installButton = pushButton(tr("Install Update"), m_updateRow);
    m_updateRow->addWidget(m_installButton);
    connect(
        m_installButton, &QPushButton::clicked, this, [this] { m_viewModel.installYtdlpUpdate(); });

    // All four signals lead to the same full refresh, because several controls depend on more than
    // one of these properties.
    for (auto signal : { &SettingsViewModel::currentYtdlpVersionChanged,
             &SettingsViewModel::availableYtdlpUpdateChanged,
             &SettingsViewModel::isCheckingForUpdatesChanged,
             &SettingsViewModel::isUpdatingYtdlpChanged })
        connect(&m_viewModel, signal, this, &EngineSection::refresh);
    refresh();
}

void EngineSection::refresh()
{
    const bool checking = m_viewModel.isCheckingForUpdates();
    const bool updating = m_viewModel.isUpdatingYtdlp();
    const std::optional<UpdateInfo> update = m_viewModel.availableYtdlpUpdate();

    m_checking->setVisible(checking);
    m_checkingGap->setVisible(checking);
    m_version->setText(m_viewModel.currentYtdlpVersion());
    // Fully shown only when no update is known and no check is running: during a check the mark
    // fades out, even if the last result was up to date.
    m_upToDate->setOpacity(!update && !checking ? 1 : 0);
    // Disabled while checking or while installing, so no second check can start over either one.
    m_checkButton->setEnabled(!checking && !updating);

    m_updateRow->setVisible(update.has_value());
    // The text is cleared when there is no update; the row is hidden in that case anyway.
    m_updateText->setText(update ? tr("Update available: ") + update->latestVersion : QString());
    // While installing, the spinner takes the install button's place, so the button cannot be
    // pressed a second time.
    m_installing->setVisible(updating);
    m_installButton->setVisible(!updating);
}

AdvancedSection::AdvancedSection(SettingsViewModel &viewModel, QWidget *parent)
    : FormSection(tr("Advanced"), parent)
    , m_viewModel(viewModel)
{
    FormRow *switchRow = addRow();
    const QString cookiesTitle = tr("Use browser cookies");
    switchRow->addTitle(cookiesTitle);
    switchRow->addStretch();
    m_cookiesSwitch = titled(new ToggleSwitch(switchRow), cookiesTitle);
    switchRow->addWidget(m_cookiesSwitch);
    connect(m_cookiesSwitch, &ToggleSwitch::clicked, this,
        [this](bool on) { m_viewModel.setCookiesEnabled(on); });

    m_noteRow = addRow();
    m_noteRow->setObjectName(QStringLiteral("cookieNoteRow"));
    makeCaptionRow(m_noteRow);
    StyledLabel *note = label(PlatformProfile::cookiePromptNote(PlatformProfile::current()),
        Design::TextStyle::caption, secondaryText, m_noteRow);
    note->setObjectName(QStringLiteral("cookieNote"));
    note->setWordWrap(true);
    m_noteRow->addWidget(note);

    m_browserRow = addRow();
    m_browserRow->setObjectName(QStringLiteral("cookieBrowserRow"));
    const QString browserTitle = tr("Browser");
    m_browserRow->addTitle(browserTitle);
    m_browserRow->addStretch();
    m_browser = picker(browserTitle, m_browserRow);
    // Each item carries its enum value as data, so refresh finds the selection by value with
    // findData, not by position.
    for (CookieBrowser browser : allCases<CookieBrowser>())
        m_browser->addItem(displayName(browser), QVariant::fromValue(browser));
    m_browserRow->addWidget(m_browser);
    // activated is sent only for a user's choice, so setting the index in refresh does not call
    // back into the view model.
    connect(m_browser, &QComboBox::activated, this, [this](int index) {
        m_viewModel.setCookieBrowser(m_browser->itemData(index).value<CookieBrowser>());
    });

    m_warningRow = addRow();
    m_warningRow->setObjectName(QStringLiteral("cookieWarningRow"));
    makeCaptionRow(m_warningRow);
    auto orange
        = [](const QPalette &palette) { return onCard(Design::systemOrange(palette), palette); };
    auto *symbol = new SymbolView(
        QStringLiteral("exclamationmark.triangle"), captionSymbolSize(), orange, m_warningRow);
    m_warningRow->addWidget(symbol);
    m_warning = label(QString(), Design::TextStyle::caption, orange, m_warningRow);
    m_warning->setObjectName(QStringLiteral("cookieWarning"));
    m_warning->setWordWrap(true);
    // The warning gets stretch factor 1, so it takes the row's remaining width and wraps there
    // while the symbol keeps its size.
    m_warningRow->row()->setSpacing(6);
    m_warningRow->row()->addWidget(m_warning, 1);

    for (auto signal : { &SettingsViewModel::cookiesEnabledChanged,
             &SettingsViewModel::selectedCookieBrowserChanged,
             &SettingsViewModel::cookieBrowserWarningChanged })
        connect(&m_viewModel, signal, this, &AdvancedSection::refresh);
    refresh();
}

void AdvancedSection::refresh()
{
    const bool on = m_viewModel.cookiesEnabled();
    // Set only when it differs, so a refresh that follows the switch's own click leaves the switch
    // as it is.
    if (m_cookiesSwitch->isChecked() != on)
        m_cookiesSwitch->setChecked(on);
    m_noteRow->setVisible(on);
    m_browserRow->setVisible(on);
    // findData gives -1 when the stored browser is not among the items, and that index leaves the
    // picker with nothing selected.
    m_browser->setCurrentIndex(
        m_browser->findData(QVariant::fromValue(m_viewModel.selectedCookieBrowser())));
    const std::optional<QString> &warning = m_viewModel.cookieBrowserWarning();
    m_warning->setText(warning.value_or(QString()));
    // The row needs both cookies on and a warning, so switching cookies off hides the warning even
    // while the view model still holds one.
    m_warningRow->setVisible(on && warning.has_value());
}

SubtitlesSection::SubtitlesSection(SettingsViewModel &viewModel, QWidget *parent)
    : FormSection(tr("Subtitles"), parent)
    , m_viewModel(viewModel)
{
    FormRow *switchRow = addRow();
    const QString subtitlesTitle = tr("Download subtitles with video");
    switchRow->addTitle(subtitlesTitle);
    switchRow->addStretch();
    m_subtitlesSwitch = titled(new ToggleSwitch(switchRow), subtitlesTitle);
    switchRow->addWidget(m_subtitlesSwitch);
    connect(m_subtitlesSwitch, &ToggleSwitch::clicked, this,
        [this](bool on) { m_viewModel.setSubtitlesEnabled(on); });

    m_formatRow = addRow();
    m_formatRow->setObjectName(QStringLiteral("subtitleFormatRow"));
    const QString formatTitle = tr("Format");
    m_formatRow->addTitle(formatTitle);
    m_formatRow->addStretch();
    m_format = picker(formatTitle, m_formatRow);
    for (SubtitleFormat format : allCases<SubtitleFormat>())
        m_format->addItem(displayName(format), QVariant::fromValue(format));
    m_formatRow->addWidget(m_format);
    // Like the browser picker, only a user's choice reaches the view model; refresh's
    // setCurrentIndex does not send activated.
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        m_viewModel.setSubtitleFormat(m_format->itemData(index).value<SubtitleFormat>());
    });

    m_languageRow = addRow();
    m_languageRow->setObjectName(QStringLiteral("subtitleLanguageRow"));
    // The field has no title of its own; its placeholder is what the user reads.
    const QString placeholder = tr("e.g. en, fr, auto");
    m_language = titled(new FormTextField(m_languageRow), placeholder);
    m_language->setPlaceholderText(placeholder);
    m_languageRow->addWidget(m_language);
    // Every keystroke is stored as typed, an emptied field included.
    connect(m_language, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_viewModel.setSubtitleLanguage(text); });

    for (auto signal :
        { &SettingsViewModel::subtitlesEnabledChanged, &SettingsViewModel::subtitleFormatChanged,
            &SettingsViewModel::subtitleLanguageChanged })
        connect(&m_viewModel, signal, this, &SubtitlesSection::refresh);
    refresh();
}

void SubtitlesSection::refresh()
{
    const bool on = m_viewModel.subtitlesEnabled();
    if (m_subtitlesSwitch->isChecked() != on)
        m_subtitlesSwitch->setChecked(on);
    m_formatRow->setVisible(on);
    m_languageRow->setVisible(on);
    // As with the browser picker, a stored format not found among the items leaves the picker with
    // nothing selected.
    m_format->setCurrentIndex(
        m_format->findData(QVariant::fromValue(m_viewModel.subtitleFormat())));
    // Only a change from elsewhere is written back, so typing keeps its cursor.
    if (m_language->text() != m_viewModel.subtitleLanguage())
        m_language->setText(m_viewModel.subtitleLanguage());
}

AboutSection::AboutSection(const QString &appVersion, const QUrl &websiteURL, QWidget *parent)
    : FormSection(tr("About"), parent)
{
    FormRow *versionRow = addRow();
    versionRow->addTitle(tr("Zelp Version:"));
    versionRow->addStretch();
    StyledLabel *version = label(appVersion, Design::TextStyle::body, secondaryText, versionRow);
    version->setObjectName(QStringLiteral("appVersion"));
    // Selectable with the mouse, so the version can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(version);

    // Without a usable address no link row is built and nothing is connected; the section then
    // holds only the version and credit rows.
    if (isUsableWebsite(websiteURL)) {
        FormRow *linkRow = addRow();
        linkRow->setObjectName(QStringLiteral("websiteRow"));
        const QString title = websiteLabel(websiteURL);
        auto *link = titled(new LinkButton(title, websiteURL, linkRow), title);
        linkRow->addWidget(link);
        linkRow->addStretch();
        // The address is captured by value, because the parameter it comes from is a reference
        // that ends with the constructor.
        connect(link, &LinkButton::clicked, this,
            [websiteURL] { QDesktopServices::openUrl(websiteURL); });
    }

    FormRow *creditRow = addRow();
    makeCaptionRow(creditRow);
    // The caption floor is cleared first and then set to 32, so the credit row gets a lower floor
    // than a control row.
    creditRow->setMinimumHeight(32);
    creditRow->addWidget(
        label(tr("Powered by yt-dlp"), Design::TextStyle::caption, secondaryText, creditRow));
    creditRow->addStretch();
}

QString AboutSection::websiteLabel(const QUrl &websiteURL)
{
    QString host = websiteURL.host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return tr("Visit %1").arg(host);
}

bool AboutSection::isUsableWebsite(const QUrl &websiteURL)
{
    const QString scheme = websiteURL.scheme();
    // An empty or relative address has no host and fails here; an address with a host but another
    // scheme also fails.
    return websiteURL.isValid() && !websiteURL.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

ErrorSection::ErrorSection(SettingsViewModel &viewModel, QWidget *parent)
    : FormSection(QString(), parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("errorSection"));
    FormRow *row = addRow();
    m_text = label(
        QString(), Design::TextStyle::body,
        [](const QPalette &palette) { return onCard(Design::systemRed(palette), palette); }, row);
    m_text->setObjectName(QStringLiteral("errorText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch factor 1 gives the message the row's whole width to wrap in.
    row->row()->addWidget(m_text, 1);

    connect(&m_viewModel, &SettingsViewModel::errorMessageChanged, this, &ErrorSection::refresh);
    refresh();
}

void ErrorSection::refresh()
{
    const std::optional<QString> &message = m_viewModel.errorMessage();
    m_text->setText(message.value_or(QString()));
    // The section has no header, so hiding it when there is no message leaves nothing of it on
    // screen.
    setVisible(message.has_value());
}

#include "moc_SettingsSections.cpp"
