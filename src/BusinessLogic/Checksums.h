#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading published SHA-256 digests. Digests are returned as lower-case hexadecimal.
namespace Checksums {

// The digest listed for fileName in a "sha256sum"-style list ("<hex>  <name>" or
// "<hex> *<name>" per line); none when the list has no line for that file.
std::optional<QByteArray> digestForFile(const QByteArray &list, const QString &fileName);

// The first run of exactly 64 hexadecimal digits anywhere in the text, whatever its layout.
std::optional<QByteArray> firstDigest(const QByteArray &text);

// True when both are digests and equal, ignoring the case of the hexadecimal letters.
bool matches(const QByteArray &expected, const QByteArray &actual);

} // namespace Checksums
