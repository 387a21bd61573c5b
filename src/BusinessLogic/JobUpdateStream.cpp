#include "BusinessLogic/JobUpdateStream.h"

#include <QMetaObject>

JobUpdateStream::JobUpdateStream(QObject *parent)
    : QObject(parent)
{
}

void JobUpdateStream::publish(const DownloadJob &job)
{
    m_pending.push_back(job);
    scheduleDelivery();
}

void JobUpdateStream::setConsumer(Consumer consumer)
{
    m_consumer = std::move(consumer);
    scheduleDelivery();
}

void JobUpdateStream::scheduleDelivery()
{
    if (m_deliveryScheduled || !m_consumer || m_pending.empty())
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &JobUpdateStream::deliver, Qt::QueuedConnection);
}

void JobUpdateStream::deliver()
{
    m_deliveryScheduled = false;
    // Deliver what is pending now; jobs published by the consumer itself wait for the next turn,
    // so a busy producer cannot starve the rest of the event loop.
    std::size_t count = m_pending.size();
    while (count-- > 0 && m_consumer && !m_pending.empty()) {
        const DownloadJob job = std::move(m_pending.front());
        m_pending.pop_front();
        m_consumer(job);
    }
    scheduleDelivery();
}
