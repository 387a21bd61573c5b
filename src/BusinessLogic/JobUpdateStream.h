#pragma once

#include "Models/DownloadJob.h"

#include <QObject>

#include <deque>
#include <functional>

// The download manager's job-update stream: every change of a job is published here as the whole
// job. Unbounded and first in, first out; nothing is dropped. Its one consumer is called on a
// later turn of the event loop, never inside the publisher's own call, one job at a time in
// publication order. Publications made before a consumer attaches wait for it.
class JobUpdateStream : public QObject
{
    Q_OBJECT
public:
    using Consumer = std::function<void(const DownloadJob &)>;

    explicit JobUpdateStream(QObject *parent = nullptr);

    void publish(const DownloadJob &job);
    // Attaches the one consumer; any earlier consumer is replaced.
    void setConsumer(Consumer consumer);

    // Jobs published but not yet delivered.
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    void scheduleDelivery();
    void deliver();

    std::deque<DownloadJob> m_pending;
    Consumer m_consumer;
    bool m_deliveryScheduled = false;
};
