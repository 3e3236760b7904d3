/*
 * Runs one connection attempt on a worker thread while the caller's event loop keeps turning, then
 * passes any exception from that attempt on to the caller.
 */
#include "ConnectionProbe.h"

#include "DbConnection.h"

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

void ProbeConnection(const TOrvDBConnectionProperties& AProperties)
{
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&AProperties, &failure] {
        try {
            DbConnection connection;
            ConnectWithProperties(&connection, AProperties);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued: finished is emitted on the worker's thread.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The event loop can quit before the thread has fully ended. wait() joins it, so failure is
    // read only after the worker has written it.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}
