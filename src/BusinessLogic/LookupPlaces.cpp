#include "BusinessLogic/LookupPlaces.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace {

// On a later turn of the event loop, never inside the caller.
void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace

LookupPlaces::LookupPlaces(int maxConcurrent, WantsLookup wantsLookup)
    : m_wantsLookup(std::move(wantsLookup))
    , m_maxConcurrent(std::max(1, maxConcurrent))
{
}

LookupPlaces::Place::Place(LookupPlaces *places, Kind kind, const QUuid &jobID)
    : m_places(places)
    , m_alive(places->m_alive)
    , m_kind(kind)
    , m_jobID(jobID)
{
}

bool LookupPlaces::Place::await_ready()
{
    LookupPlaces &places = *m_places;
    if (!places.m_wantsLookup(m_kind, m_jobID)) {
        m_state = State::refused;
        return true;
    }
    if (places.m_running < places.m_maxConcurrent && places.m_startingJobs.empty()
        && places.m_queuedJobs.empty()) {
        ++places.m_running;
        m_state = State::granted;
        return true;
    }
    return false;
}

void LookupPlaces::Place::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<Waiter>(Waiter { handle, m_kind, m_jobID });
    (m_kind == Kind::startingJob ? m_places->m_startingJobs : m_places->m_queuedJobs)
        .push_back(m_waiter);
}

bool LookupPlaces::Place::await_resume()
{
    if (m_state != State::waiting)
        return m_state == State::granted;
    if (!*m_alive || !m_waiter->granted)
        return false;
    // Granted on an earlier turn; the job may have been cancelled since.
    if (!m_places->m_wantsLookup(m_kind, m_jobID)) {
        m_places->release();
        return false;
    }
    return true;
}

void LookupPlaces::release()
{
    --m_running;
    grant();
}

void LookupPlaces::grant()
{
    while (m_running < m_maxConcurrent) {
        auto &queue = m_startingJobs.empty() ? m_queuedJobs : m_startingJobs;
        if (queue.empty())
            return;
        const std::shared_ptr<Waiter> waiter = std::move(queue.front());
        queue.pop_front();
        // A waiter whose job no longer wants its lookup is let go without taking the place.
        if (m_wantsLookup(waiter->kind, waiter->jobID)) {
            ++m_running;
            waiter->granted = true;
        }
        resumeLater(waiter->handle);
    }
}

void LookupPlaces::close()
{
    *m_alive = false;
    for (auto *queue : { &m_startingJobs, &m_queuedJobs }) {
        const std::deque<std::shared_ptr<Waiter>> waiters = std::exchange(*queue, {});
        for (const std::shared_ptr<Waiter> &waiter : waiters)
            waiter->handle.resume();
    }
}
