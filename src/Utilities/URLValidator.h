#pragma once

#include <QString>

// Checks on the text of the downloads screen's link field before anything is submitted.
class URLValidator
{
public:
    // True when nothing but white space and line breaks is left after trimming both ends.
    static bool isBlank(const QString &text);
};
