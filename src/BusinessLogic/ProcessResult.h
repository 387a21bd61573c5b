#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The outcome of a download run: exit code 0 for every run that succeeds. The download manager
// also builds one from a thrown error, with exit code -1.
struct ProcessResult
{
    int exitCode = 0;
    std::optional<QUrl> outputPath; // the downloaded file
    std::optional<QString> error; // the child's standard error, when it wrote any
    // Of a result built from a thrown error, whose `error` is the user text: yt-dlp's own error
    // output behind it, when it wrote any.
    std::optional<QString> errorOutput;
    // Of a result built from a thrown error: the job's user text as it is, when the error has its
    // own (a yt-dlp that cannot be started), in place of the one made from the error output.
    std::optional<QString> failureMessage;
    std::optional<int> actualHeight; // the height yt-dlp printed after moving the file, 1 to 9999

    friend bool operator==(const ProcessResult &, const ProcessResult &) = default;
};
