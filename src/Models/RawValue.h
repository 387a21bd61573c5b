#pragma once

#include <QList>
#include <QString>
#include <optional>

// The string enumerations of the engine share one shape: a raw value per case, a display text,
// and a fixed list of all cases in declaration order. Each enumeration specialises allCases()
// and provides rawValue() and displayName() overloads.
template <typename E> const QList<E> &allCases();

// The case whose raw value equals the text exactly (case-sensitive, no trimming), if any.
template <typename E> std::optional<E> fromRawValue(const QString &raw)
{
    for (E value : allCases<E>()) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}
