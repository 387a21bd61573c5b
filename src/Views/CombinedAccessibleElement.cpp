#include "Views/CombinedAccessibleElement.h"

#include "Views/OwnAccessibleInterface.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const combinedProperty = "zelpCombinedAccessibleElement";

class CombinedElement : public QAccessibleWidget
{
public:
    explicit CombinedElement(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return innerTexts().join(QStringLiteral(", "));
        return QAccessibleWidget::text(t);
    }

private:
    // The names of the visible elements inside, in reading order.
    QStringList innerTexts() const
    {
        QStringList texts;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i)
            collect(QAccessibleWidget::child(i), texts);
        return texts;
    }

    static void collect(QAccessibleInterface *inner, QStringList &texts)
    {
        if (!inner || inner->state().invisible)
            return;
        const QString name = inner->text(QAccessible::Name).trimmed();
        if (!name.isEmpty())
            texts.append(name);
        for (int i = 0; i < inner->childCount(); ++i)
            collect(inner->child(i), texts);
    }
};

QAccessibleInterface *combinedFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(combinedProperty).toBool())
        return nullptr;
    return new CombinedElement(static_cast<QWidget *>(object));
}

} // namespace

void combineForAccessibility(QWidget *widget)
{
    useOwnAccessibleInterface<CombinedElement>(widget, combinedProperty, &combinedFactory);
}
