#pragma once

#include <QCoro/QCoroTask>

#include <optional>

// QCoro::waitFor never returns when the awaited task throws, so tests wait for this instead:
// the task's value or the error of type E that it threw.
template <typename T, typename E> struct TaskOutcome
{
    std::optional<T> value;
    std::optional<E> error;
};

template <typename E, typename T> QCoro::Task<TaskOutcome<T, E>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T, E> outcome;
    try {
        T value = co_await task;
        outcome.value = std::move(value);
    } catch (const E &error) {
        outcome.error = error;
    }
    co_return outcome;
}

template <typename E, typename T> TaskOutcome<T, E> waitForOutcome(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome<E>(std::move(task)));
}
