#pragma once

#include <QByteArray>
#include <QString>

namespace velocard {

// What a reading thread keeps from one file to the next, so that a folder's thousands of files are
// read without asking the heap each time, which many threads would queue for. It lives in a
// ThreadBuffersScope on the thread's own stack and is reached through a plain thread_local
// pointer: no thread_local object with a destructor, since MinGW-w64's runtime frees a thread's
// thread_local storage before it runs such destructors, which corrupts the heap as the thread ends.
struct ThreadBuffers
{
    QByteArray archiveStart; // an archive's first bytes
    QByteArray recordSpan;   // the bytes of an archive's records
    QString pathFormFor[2];  // the path last formed for a listing, as text and as JSON
    QByteArray pathForm[2];  // and its form
};

// The calling thread's buffers while a ThreadBuffersScope lives on it; null otherwise, and the
// caller then uses buffers of its own.
ThreadBuffers *CurrentThreadBuffers();

// Gives the calling thread buffers for as long as it lives.
class ThreadBuffersScope
{
  public:
    ThreadBuffersScope();
    ~ThreadBuffersScope();
    ThreadBuffersScope(const ThreadBuffersScope &) = delete;
    ThreadBuffersScope &operator=(const ThreadBuffersScope &) = delete;

  private:
    ThreadBuffers m_buffers;
    ThreadBuffers *m_outer;
};

} // namespace velocard
