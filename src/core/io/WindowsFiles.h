#pragma once

// What the Windows file layer (RegularFileWindows.cpp, FileStoreWindows.cpp) shares: wide names,
// the system's reasons and handles that close themselves. Built on Windows only.

#include "core/io/PositionalBytes.h"

#include <QString>

#include <optional>
#include <string>

#include <windows.h>

namespace velocard::windowsfiles {

// The name the system takes for path: absolute, native separators, and the long-name prefix
// ("\\?\", "\\?\UNC\") when it is longer than the old limit of 260 characters. Short names keep
// the old rules, so reserved names (CON, aux.eng) stay reserved.
std::wstring SystemName(const QString &path);

// The system's message for an error code, without its final period and line end, as Unix messages
// read ("Access is denied").
QString Reason(DWORD error);

// Throws FileError with the reason for error.
[[noreturn]] void Fail(DWORD error);

class Handle
{
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&other) noexcept : m_handle(other.release()) {}
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    HANDLE release()
    {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    void reset()
    {
        if (isValid())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The file the name leads to now (its volume's serial number and its index there), looked at
// without opening it for reading or writing; none when the name leads nowhere.
std::optional<FileKey> KeyOfName(const QString &path);

} // namespace velocard::windowsfiles
