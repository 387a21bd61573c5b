#include "Views/HeadingAccessibility.h"

#include "Views/OwnAccessibleInterface.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace {

const char *const headingProperty = "zelpAccessibleHeading";

class HeadingAccessible : public QAccessibleWidget
{
public:
    explicit HeadingAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Heading)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (const auto *label = qobject_cast<const QLabel *>(widget()))
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *headingFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(headingProperty).toBool())
        return nullptr;
    return new HeadingAccessible(static_cast<QWidget *>(object));
}

} // namespace

void announceAsHeading(QWidget *label)
{
    useOwnAccessibleInterface<HeadingAccessible>(label, headingProperty, &headingFactory);
}
