#pragma once

#include <QString>

#include <archive.h>
#include <archive_entry.h>

// libarchive is opened when an archive is first unpacked instead of being linked: starting the
// application then loads neither it nor the compression libraries it pulls in. Every function
// pointer has the type of libarchive's own declaration, so a mismatch does not compile.
namespace LibArchive {

// The libarchive of Debian 12 (package libarchive13).
inline constexpr char fileName[] = "libarchive.so.13";

// Looks functions up by name in one shared library, which it opens and never closes: the
// functions stay valid for the life of the process.
class Binder
{
public:
    explicit Binder(const char *libraryFileName);

    // Sets `function` to the library's function of that name, or to null.
    template <typename Function> void operator()(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(lookUp(name));
    }

    // Empty while the library and every function asked for were found; otherwise the first
    // failure in dlerror()'s words.
    const QString &failure() const { return m_failure; }

private:
    void *lookUp(const char *name);

    void *m_library = nullptr;
    QString m_failure;
};

// The functions that unpacking uses, named as in libarchive without "archive_".
struct Functions
{
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_zip) read_support_format_zip = nullptr;
    decltype(&archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&archive_read_support_filter_xz) read_support_filter_xz = nullptr;
    decltype(&archive_read_open_filename) read_open_filename = nullptr;
    decltype(&archive_read_next_header) read_next_header = nullptr;
    decltype(&archive_read_data_block) read_data_block = nullptr;
    decltype(&archive_read_data_skip) read_data_skip = nullptr;

    decltype(&archive_write_disk_new) write_disk_new = nullptr;
    decltype(&archive_write_disk_set_options) write_disk_set_options = nullptr;
    decltype(&archive_write_free) write_free = nullptr;
    decltype(&archive_write_header) write_header = nullptr;
    decltype(&archive_write_data_block) write_data_block = nullptr;
    decltype(&archive_write_finish_entry) write_finish_entry = nullptr;
    decltype(&archive_write_close) write_close = nullptr;

    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_errno) error_number = nullptr; // "errno" is a macro

    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_perm) entry_perm = nullptr;
    decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
    decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&archive_entry_sparse_count) entry_sparse_count = nullptr;
};

struct Loaded
{
    Functions functions;
    QString failure; // empty when every function was found
};

// Opens the library of that file name once per process (thread-safe) and keeps the outcome.
const Loaded &load(const char *libraryFileName);

} // namespace LibArchive
