#pragma once

#include "Utilities/DownloadError.h"

#include <QString>

// Reads a failed download's error output into the error the user is shown. Pure.
namespace ErrorClassifier {

// The error that the error output selects, carrying that output.
DownloadError classifyError(const QString &stderrText);

} // namespace ErrorClassifier
