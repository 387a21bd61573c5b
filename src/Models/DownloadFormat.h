#pragma once

#include "Models/RawValue.h"

enum class DownloadFormat { mp4, mp3 };

QString rawValue(DownloadFormat format);
QString displayName(DownloadFormat format);
template <> const QList<DownloadFormat> &allCases<DownloadFormat>();
