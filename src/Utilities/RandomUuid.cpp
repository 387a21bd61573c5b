#include "Utilities/RandomUuid.h"

#include <QByteArrayView>

#include <array>
#include <cerrno>
#include <cstddef>

#include <sys/random.h>

namespace RandomUuid {

namespace {

constexpr std::size_t idSize = 16;
constexpr std::size_t idsPerDraw = 256;

struct Pool
{
    std::array<uchar, idSize * idsPerDraw> bytes;
    std::size_t used = idSize * idsPerDraw; // nothing drawn yet

    bool refill()
    {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            filled += std::size_t(got);
        }
        used = 0;
        return true;
    }
};

} // namespace

QUuid create()
{
    thread_local Pool pool;
    if (pool.used == pool.bytes.size() && !pool.refill())
        return QUuid::createUuid();
    uchar *id = pool.bytes.data() + pool.used;
    pool.used += idSize;
    id[6] = uchar((id[6] & 0x0f) | 0x40); // version 4: random
    id[8] = uchar((id[8] & 0x3f) | 0x80); // variant: RFC 4122 (DCE)
    return QUuid::fromRfc4122(QByteArrayView(id, idSize));
}

} // namespace RandomUuid
