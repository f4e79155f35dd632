/*
 * Scopes on one thread nest: each saves the pointer it finds and restores it, so they must end in
 * reverse order.
 */
#include "core/ThreadBuffers.h"

namespace velocard {

namespace {

thread_local ThreadBuffers *Current = nullptr;

} // namespace

ThreadBuffers *CurrentThreadBuffers()
{
    return Current;
}

ThreadBuffersScope::ThreadBuffersScope() : m_outer(Current)
{
    Current = &m_buffers;
}

ThreadBuffersScope::~ThreadBuffersScope()
{
    Current = m_outer;
}

} // namespace velocard
