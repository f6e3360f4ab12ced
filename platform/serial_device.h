// One serial port, opened for overlapped-style I/O with fixed line settings (8N1, no flow control,
// DTR and RTS off). The backends report each step the way the exchange log describes it, so the
// caller can log the same lines on every system.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skalor::platform {

struct SerialOpenResult {
    enum Kind { Ok, NotFound, AccessDenied, Other } kind = Other;
    uint32_t error = 0;      // system error code (Windows numbering where one exists)
    std::string errorText;   // the system's message, ANSI bytes, no trailing blanks or dot
};

// Outcome of one read. Done: completed at once. FailedAtOnce: the read could not start.
// PendingDone / PendingFailed: it went pending and then completed or failed.
struct SerialReadResult {
    enum Kind { Done, FailedAtOnce, PendingDone, PendingFailed } kind = FailedAtOnce;
    std::string data;        // the bytes that arrived (may be fewer than asked: a timeout)
    uint32_t error = 0;
    std::string errorText;
};

struct SerialWriteResult {
    // Done: completed at once. Failed: failed at once with an error other than "pending".
    // The Wait* kinds: the write went pending; then it completed (WaitDone) or the bounded wait ended
    // otherwise. On every Wait* kind but WaitDone the backend has already cancelled the write and
    // waited (bounded) for its completion.
    enum Kind { Done, Failed, WaitDone, WaitFailed, WaitAbandoned, WaitTimeout, WaitOther } kind = Failed;
    uint32_t error = 0;      // for Failed and WaitFailed; for the Wait* kinds, the pending code 997
    std::string errorText;   // text of error
    std::string waitErrorText;  // WaitFailed: text of the wait's own error
};

struct SerialTimeouts {
    uint32_t readInterval = 0;     // ms of silence between two bytes that ends a read
    uint32_t readMultiplier = 0;   // ms per byte asked
    uint32_t readConstant = 0;     // ms added to a read
    uint32_t writeMultiplier = 0;
    uint32_t writeConstant = 0;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens COMn exclusively (no other user, root included, may hold it at the same time).
    virtual SerialOpenResult Open(int comNumber) = 0;
    // Line speed in bit/s, the fixed line settings, 1024-byte buffers and the timeouts.
    // False with error text when the port refuses them.
    virtual bool Configure(uint32_t baud, const SerialTimeouts& timeouts, std::string* errorText) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Replaces the read total constant of the timeouts for the following reads.
    virtual void SetReadConstant(uint32_t ms) = 0;
    // Reads up to count bytes within the timeouts; no wait is unbounded.
    virtual SerialReadResult Read(size_t count) = 0;

    // Before a write: lets bytes written earlier drain to the device, then discards pending input.
    // Never discards output that the device has not read.
    virtual void PurgeInput() = 0;
    // Number of input bytes queued now.
    virtual size_t QueuedInput() = 0;

    // Writes all bytes; a pending write is waited for at most waitMs.
    virtual SerialWriteResult Write(const std::string& bytes, uint32_t waitMs) = 0;
};

// A new, closed serial device of this system, or of the factory a test installed.
std::unique_ptr<SerialDevice> CreateSerialDevice();
using SerialFactory = std::function<std::unique_ptr<SerialDevice>()>;
// An empty factory restores the system's.
void SetSerialFactory(SerialFactory factory);

}  // namespace skalor::platform
