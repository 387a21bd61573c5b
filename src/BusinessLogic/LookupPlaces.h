#pragma once

#include <QUuid>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

// The places for metadata lookups that the download manager's jobs share: at most a given number
// run at once, and the rest wait first in, first out. Lookups of jobs that are starting go before
// those of queued jobs: a starting job holds a download place while it waits. Lives on the main
// thread's event loop.
class LookupPlaces
{
public:
    // Whose metadata a lookup is for.
    enum class Kind { startingJob, queuedJob };
    // Whether the job still wants its lookup (it is still running, or still queued).
    using WantsLookup = std::function<bool(Kind kind, const QUuid &jobID)>;

    LookupPlaces(int maxConcurrent, WantsLookup wantsLookup);
    LookupPlaces(const LookupPlaces &) = delete;
    LookupPlaces &operator=(const LookupPlaces &) = delete;

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
        Kind kind;
        QUuid jobID;
        bool granted = false;
    };

public:
    // co_await gives true once the lookup for the job may run, having taken a place that
    // release() gives back; false when the places are closed or the job no longer wants the
    // lookup (it left the queue, or was cancelled), and then no place is held.
    class Place
    {
    public:
        Place(LookupPlaces *places, Kind kind, const QUuid &jobID);
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume();

    private:
        enum class State { waiting, granted, refused };
        LookupPlaces *m_places;
        std::shared_ptr<const bool> m_alive;
        State m_state = State::waiting;
        Kind m_kind;
        QUuid m_jobID;
        std::shared_ptr<Waiter> m_waiter;
    };

    Place place(Kind kind, const QUuid &jobID) { return Place(this, kind, jobID); }
    void release();
    // Tells every lookup still waiting that no place will come, here and now: a later turn of
    // the loop may never come. Their tasks resume and end without touching these places.
    void close();

private:
    void grant();

    WantsLookup m_wantsLookup;
    int m_maxConcurrent;
    int m_running = 0;
    std::deque<std::shared_ptr<Waiter>> m_startingJobs; // first in, first out
    std::deque<std::shared_ptr<Waiter>> m_queuedJobs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
