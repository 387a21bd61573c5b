#pragma once

#include "Models/RawValue.h"

#include <QStringList>

enum class SubtitleFormat { srt, vtt };

QString rawValue(SubtitleFormat format);
QString displayName(SubtitleFormat format);
template <> const QList<SubtitleFormat> &allCases<SubtitleFormat>();

// The five subtitle arguments a video download appends to yt-dlp's command line.
// "auto" (exactly) asks for automatic captions in every language.
QStringList ytdlpArguments(SubtitleFormat format, const QString &language);
