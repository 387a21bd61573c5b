#include "Views/OnboardingPermissionView.h"

#include "Views/Design.h"
#include "Views/DesignTokens.h"
#include "Views/ProminentButton.h"
#include "Views/StyledLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using DesignTokens::paddingLarge;
using DesignTokens::spacingSmall;

QColor secondaryText(const QPalette &palette)
{
    return Design::secondaryText(palette, 1, Design::systemGray(palette, 0.1));
}

// A path on one line whose middle gives way to an ellipsis when it does not fit.
class MiddleElidedLabel : public QWidget
{
public:
    MiddleElidedLabel(const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
    {
        setFont(Design::font(Design::TextStyle::caption));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(text);
        setToolTip(text);
    }

    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }

    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(m_text), fontMetrics().height() };
    }
    QSize minimumSizeHint() const override { return { 40, fontMetrics().height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(secondaryText(palette()));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    QString m_text;
};

// The folder row's ground: a rounded rectangle of faint gray.
class FolderRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Design::continuousRoundedRect(QRectF(rect()), DesignTokens::cornerRadius),
            Design::systemGray(palette(), 0.1));
    }
};

QPushButton *largeButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(32);
    button->setFont(Design::font(Design::TextStyle::body));
    return button;
}

} // namespace

OnboardingPermissionView::OnboardingPermissionView(
    const QString &downloadFolderPath, QWidget *parent)
    : QDialog(parent)
    , m_downloadFolderPath(downloadFolderPath)
{
    setObjectName(QStringLiteral("onboardingPermissionView"));
    // The dialog is named by its question, in the title bar and for assistive technologies.
    setWindowTitle(titleText());
    setFixedSize(fixedSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(int(2 * paddingLarge), 0, int(2 * paddingLarge), 0);
    layout->setSpacing(int(1.5 * paddingLarge));

    // A spacer takes no layout spacing beside it: it is the whole padding.
    layout->addSpacing(int(2 * paddingLarge));
    auto *icon = new SymbolView(
        QStringLiteral("folder.badge.plus"), 48,
        [](const QPalette &palette) { return Design::systemBlue(palette); }, this);
    icon->setObjectName(QStringLiteral("onboardingIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new StyledLabel(
        titleText(), Design::font(Design::TextStyle::title2, QFont::DemiBold),
        [](const QPalette &palette) { return Design::primary(palette); }, this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *explanation
        = new StyledLabel(QString(), Design::font(Design::TextStyle::body), secondaryText, this);
    explanation->setObjectName(QStringLiteral("onboardingExplanation"));
    // Rich text only for the extra line spacing; the text itself is escaped.
    explanation->setTextFormat(Qt::RichText);
    const int lineHeight = explanation->fontMetrics().lineSpacing() + 4;
    explanation->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                             .arg(lineHeight)
                             .arg(explanationText().toHtmlEscaped()));
    explanation->setAccessibleName(explanationText());
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    explanation->setContentsMargins(int(paddingLarge), 0, int(paddingLarge), 0);
    layout->addWidget(explanation);

    auto *folderRow = new FolderRow(this);
    folderRow->setObjectName(QStringLiteral("onboardingFolderRow"));
    auto *rowLayout = new QHBoxLayout(folderRow);
    rowLayout->setContentsMargins(
        int(paddingLarge), int(spacingSmall), int(paddingLarge), int(spacingSmall));
    rowLayout->setSpacing(int(spacingSmall));
    rowLayout->addWidget(
        new SymbolView(QStringLiteral("folder.fill"), 13, secondaryText, folderRow));
    auto *path = new MiddleElidedLabel(downloadFolderPath, folderRow);
    path->setObjectName(QStringLiteral("onboardingFolderPath"));
    rowLayout->addWidget(path, 1);
    layout->addWidget(folderRow);

    layout->addStretch(1);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(int(spacingSmall));
    // Drawn as the downloads screen's Download button is, with its text alone.
    m_chooseFolder = new ProminentButton(QString(), tr("Choose Folder"), this);
    m_chooseFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_chooseFolder->setObjectName(QStringLiteral("chooseFolderButton"));
    m_chooseFolder->setDefault(true);
    m_useDefault = largeButton(tr("Use Default (Downloads)"), this);
    m_useDefault->setObjectName(QStringLiteral("useDefaultButton"));
    buttons->addWidget(m_chooseFolder);
    buttons->addWidget(m_useDefault);
    layout->addLayout(buttons);
    layout->addSpacing(int(2 * paddingLarge));

    connect(m_chooseFolder, &QPushButton::clicked, this,
        &OnboardingPermissionView::grantAccessRequested);
    connect(m_useDefault, &QPushButton::clicked, this, &OnboardingPermissionView::skipRequested);
    m_chooseFolder->setFocus();
}

QString OnboardingPermissionView::titleText()
{
    return tr("Where should we save your videos?");
}

QString OnboardingPermissionView::explanationText()
{
    return tr("Zelp needs access to a folder on your computer to save downloaded videos. You can "
              "pick any folder you like, or use your Downloads folder.");
}
