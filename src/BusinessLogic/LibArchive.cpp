#include "BusinessLogic/LibArchive.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace LibArchive {

Binder::Binder(const char *libraryFileName)
    : m_library(::dlopen(libraryFileName, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_library)
        m_failure = QString::fromLocal8Bit(::dlerror());
}

void *Binder::lookUp(const char *name)
{
    if (!m_library)
        return nullptr;
    ::dlerror();
    void *function = ::dlsym(m_library, name);
    if (!function && m_failure.isEmpty()) {
        const char *reason = ::dlerror();
        m_failure = reason ? QString::fromLocal8Bit(reason)
                           : QStringLiteral("%1 is null").arg(QLatin1String(name));
    }
    return function;
}

namespace {
Loaded open(const char *libraryFileName)
{
    Binder bind(libraryFileName);
    Loaded loaded;
    Functions &f = loaded.functions;
#define ZELP_BIND(name) bind(f.name, "archive_" #name)
    ZELP_BIND(read_new);
    ZELP_BIND(read_free);
    ZELP_BIND(read_support_format_zip);
    ZELP_BIND(read_support_format_tar);
    ZELP_BIND(read_support_filter_xz);
    ZELP_BIND(read_open_filename);
    ZELP_BIND(read_next_header);
    ZELP_BIND(read_data_block);
    ZELP_BIND(read_data_skip);
    ZELP_BIND(write_disk_new);
    ZELP_BIND(write_disk_set_options);
    ZELP_BIND(write_free);
    ZELP_BIND(write_header);
    ZELP_BIND(write_data_block);
    ZELP_BIND(write_finish_entry);
    ZELP_BIND(write_close);
    ZELP_BIND(error_string);
    bind(f.error_number, "archive_errno");
    ZELP_BIND(entry_pathname);
    ZELP_BIND(entry_filetype);
    ZELP_BIND(entry_hardlink);
    ZELP_BIND(entry_perm);
    ZELP_BIND(entry_set_perm);
    ZELP_BIND(entry_size);
    ZELP_BIND(entry_size_is_set);
    ZELP_BIND(entry_sparse_count);
#undef ZELP_BIND
    loaded.failure = bind.failure();
    return loaded;
}
} // namespace

const Loaded &load(const char *libraryFileName)
{
    static std::mutex mutex;
    // std::map keeps its elements in place, so the references handed out stay valid.
    static std::map<std::string, Loaded> opened;
    const std::lock_guard lock(mutex);
    const auto [place, isNew] = opened.try_emplace(libraryFileName);
    if (isNew)
        place->second = open(libraryFileName);
    return place->second;
}

} // namespace LibArchive
