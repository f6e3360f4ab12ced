// Serial ports through the Win32 communications API, with overlapped reads and writes on one auto-reset
// event. Every wait is bounded: a read or write that does not complete in time is cancelled, and its
// OVERLAPPED and buffer stay alive until the system has let go of them.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/system_info.h"

namespace skalor::platform {
namespace {

// Beyond the port's own timeouts: how long a read may take before it counts as stuck, and how long a
// cancelled operation may take to complete.
constexpr DWORD kReadMarginMs = 1000;
constexpr DWORD kCancelWaitMs = 1000;
constexpr DWORD kMaxTimeoutMs = 60000;

DWORD Bounded(uint64_t ms) { return DWORD(std::min<uint64_t>(ms, INFINITE - 1)); }

// One overlapped operation. Heap-allocated so that it can be left to the system when a cancelled
// operation does not complete (only a broken driver does that).
struct IoBlock {
    OVERLAPPED ov{};
    std::string buffer;
};

// How a wait for an operation's completion ended.
struct Completion {
    bool complete = false;  // false: still in progress when the wait ended
    bool ok = false;        // GetOverlappedResult's verdict
    DWORD error = 0;
    DWORD transferred = 0;
    DWORD waitResult = WAIT_TIMEOUT;
    DWORD waitError = 0;  // for WAIT_FAILED
};

class Win32SerialDevice final : public SerialDevice {
public:
    ~Win32SerialDevice() override { Close(); }

    SerialOpenResult Open(int comNumber) override {
        Close();
        SerialOpenResult result;
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event_) return OpenFailure(GetLastError());
        const std::wstring path = L"\\\\.\\COM" + std::to_wstring(comNumber);
        port_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
        if (port_ == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            Close();
            return OpenFailure(error);
        }
        result.kind = SerialOpenResult::Ok;
        return result;
    }

    bool Configure(uint32_t baud, const SerialTimeouts& timeouts, std::string* errorText) override {
        if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE, errorText);
        // Every step is tried even after one failed: the timeouts must be in place whatever the port
        // thinks of its modem lines.
        DWORD firstError = 0;
        auto note = [&](BOOL ok) {
            if (!ok && !firstError) firstError = GetLastError();
        };

        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        BOOL haveState = GetCommState(port_, &dcb);
        note(haveState);
        if (haveState) {
            dcb.BaudRate = baud;
            dcb.ByteSize = 8;
            dcb.Parity = NOPARITY;
            dcb.StopBits = ONESTOPBIT;
            dcb.fBinary = 1;
            dcb.fParity = 0;
            dcb.fOutxCtsFlow = 0;
            dcb.fOutxDsrFlow = 0;
            dcb.fDsrSensitivity = 0;
            dcb.fOutX = 0;
            dcb.fInX = 0;
            dcb.fDtrControl = DTR_CONTROL_DISABLE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            dcb.fAbortOnError = 0;
            note(SetCommState(port_, &dcb));
        }
        note(SetupComm(port_, 1024, 1024));
        timeouts_ = timeouts;
        note(ApplyTimeouts());
        if (firstError) return Fail(firstError, errorText);
        return true;
    }

    void Close() override {
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
        port_ = INVALID_HANDLE_VALUE;
        if (event_) CloseHandle(event_);
        event_ = nullptr;
    }

    bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }

    void SetReadConstant(uint32_t ms) override {
        timeouts_.readConstant = ms;
        if (IsOpen()) ApplyTimeouts();
    }

    SerialReadResult Read(size_t count) override {
        SerialReadResult result;
        if (!IsOpen()) return ReadFailure(SerialReadResult::FailedAtOnce, ERROR_INVALID_HANDLE);
        result.kind = SerialReadResult::Done;
        if (count == 0) return result;

        auto io = NewIo(std::string(count, '\0'));
        DWORD got = 0;
        if (ReadFile(port_, io->buffer.data(), DWORD(count), &got, &io->ov)) {
            result.data.assign(io->buffer.data(), got);
            return result;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return ReadFailure(SerialReadResult::FailedAtOnce, error);

        // The port's timeouts end the read; the wait only guards against a driver that never does.
        const uint64_t expected = uint64_t(count) * Multiplier() + Constant() + Interval();
        Completion done = WaitFor(*io, Bounded(expected + kReadMarginMs));
        if (!done.complete) done = Cancel(std::move(io));
        if (done.ok || (done.complete && done.error == ERROR_TIMEOUT)) {
            // Wine ends a read that timed out with ERROR_TIMEOUT where Windows reports success with
            // fewer bytes; both are the same outcome.
            result.kind = SerialReadResult::PendingDone;
        } else {
            result = ReadFailure(SerialReadResult::PendingFailed, done.complete ? done.error : ERROR_IO_INCOMPLETE);
        }
        if (io && done.complete) result.data.assign(io->buffer.data(), std::min<size_t>(done.transferred, count));
        return result;
    }

    void PurgeInput() override {
        if (!IsOpen()) return;
        FlushFileBuffers(port_);
        PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR);
    }

    size_t QueuedInput() override {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!IsOpen() || !ClearCommError(port_, &errors, &stat)) return 0;
        return stat.cbInQue;
    }

    SerialWriteResult Write(const std::string& bytes, uint32_t waitMs) override {
        SerialWriteResult result;
        if (!IsOpen()) return WriteFailure(ERROR_INVALID_HANDLE);
        result.kind = SerialWriteResult::Done;
        if (bytes.empty()) return result;

        auto io = NewIo(bytes);
        DWORD written = 0;
        if (WriteFile(port_, io->buffer.data(), DWORD(bytes.size()), &written, &io->ov)) return result;
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return WriteFailure(error);

        result.error = ERROR_IO_PENDING;
        result.errorText = SystemErrorText(ERROR_IO_PENDING);
        const DWORD wait = WaitForSingleObject(event_, waitMs);
        switch (wait) {
        case WAIT_OBJECT_0:
            result.kind = SerialWriteResult::WaitDone;
            break;
        case WAIT_FAILED:
            result.kind = SerialWriteResult::WaitFailed;
            result.waitErrorText = SystemErrorText(GetLastError());
            break;
        case WAIT_ABANDONED:
            result.kind = SerialWriteResult::WaitAbandoned;
            break;
        case WAIT_TIMEOUT:
            result.kind = SerialWriteResult::WaitTimeout;
            break;
        default:
            result.kind = SerialWriteResult::WaitOther;
            break;
        }
        // Signalled means complete; should the system say otherwise, the block must not be freed.
        if (result.kind != SerialWriteResult::WaitDone || !WaitFor(*io, 0).complete) Cancel(std::move(io));
        return result;
    }

private:
    static SerialOpenResult OpenFailure(DWORD error) {
        SerialOpenResult result;
        result.kind = error == ERROR_FILE_NOT_FOUND    ? SerialOpenResult::NotFound
                      : error == ERROR_ACCESS_DENIED ? SerialOpenResult::AccessDenied
                                                     : SerialOpenResult::Other;
        result.error = error;
        result.errorText = SystemErrorText(error);
        return result;
    }

    static bool Fail(DWORD error, std::string* errorText) {
        if (errorText) *errorText = SystemErrorText(error);
        return false;
    }

    static SerialReadResult ReadFailure(SerialReadResult::Kind kind, DWORD error) {
        SerialReadResult result;
        result.kind = kind;
        result.error = error;
        result.errorText = SystemErrorText(error);
        return result;
    }

    static SerialWriteResult WriteFailure(DWORD error) {
        SerialWriteResult result;
        result.kind = SerialWriteResult::Failed;
        result.error = error;
        result.errorText = SystemErrorText(error);
        return result;
    }

    // A zero multiplier with the constant 0 the caller passes would make a read endless; MAXDWORD
    // intervals select special modes (some never complete under wine). Beyond a minute per step the
    // bounded wait would be a bound in name only.
    DWORD Multiplier() const { return std::clamp<DWORD>(timeouts_.readMultiplier, 1, kMaxTimeoutMs); }
    DWORD Interval() const { return std::min<DWORD>(timeouts_.readInterval, kMaxTimeoutMs); }
    DWORD Constant() const { return std::min<DWORD>(timeouts_.readConstant, kMaxTimeoutMs); }

    BOOL ApplyTimeouts() {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = Interval();
        t.ReadTotalTimeoutMultiplier = Multiplier();
        t.ReadTotalTimeoutConstant = Constant();
        t.WriteTotalTimeoutMultiplier = timeouts_.writeMultiplier;
        t.WriteTotalTimeoutConstant = timeouts_.writeConstant;
        return SetCommTimeouts(port_, &t);
    }

    std::unique_ptr<IoBlock> NewIo(std::string buffer) {
        auto io = std::make_unique<IoBlock>();
        io->ov.hEvent = event_;
        io->buffer = std::move(buffer);
        return io;
    }

    // Waits up to ms for the operation to complete. The event may have been left signalled by an
    // operation given up earlier, so a signal without completion waits on.
    Completion WaitFor(IoBlock& io, DWORD ms) {
        Completion c;
        const ULONGLONG deadline = GetTickCount64() + ms;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            c.waitResult = WaitForSingleObject(event_, DWORD(deadline > now ? deadline - now : 0));
            if (c.waitResult == WAIT_FAILED) c.waitError = GetLastError();
            c.ok = GetOverlappedResult(port_, &io.ov, &c.transferred, FALSE);
            c.error = c.ok ? 0 : GetLastError();
            c.complete = c.ok || c.error != ERROR_IO_INCOMPLETE;
            if (c.complete || c.waitResult != WAIT_OBJECT_0 || GetTickCount64() >= deadline) return c;
        }
    }

    // Cancels the operation and waits for it to let go of its block. Should it not, the block and the
    // event it signals are left to the system and this port goes on with a fresh event.
    Completion Cancel(std::unique_ptr<IoBlock>&& io) {
        CancelIo(port_);
        Completion c = WaitFor(*io, kCancelWaitMs);
        if (!c.complete) {
            (void)io.release();
            event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!event_) Close();
        }
        return c;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    SerialTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateSystemSerialDevice() { return std::make_unique<Win32SerialDevice>(); }

}  // namespace skalor::platform
