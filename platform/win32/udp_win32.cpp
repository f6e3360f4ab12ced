// The datagram socket over WinSock 1.1. Arrivals are notified as message 0x502 to a message-only window of the
// creating thread; a wait on that thread processes all of the thread's messages (the host's too) until a
// datagram came or the time is up. Another thread's wait relies on the creating thread's message loop and
// is woken by an event.
#include <winsock.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/udp_socket.h"

namespace skalor::platform {
namespace {

constexpr UINT kNotifyMessage = 0x502;
constexpr size_t kInboxLimit = 64;  // datagrams nobody waits for are not kept without bound
constexpr int kDiscardLimit = 1024;  // a flood cannot hold the caller in Discard
const wchar_t kClassName[] = L"SkalorUdpNotifyWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window class lives while a window of it may: a DLL unloaded and loaded again elsewhere must not find
// its old procedure registered.
std::mutex classMutex;
// Sockets alive in this module, guarded by classMutex; the class is registered at the step from 0
// to 1 and removed at the step back to 0.
int classUsers = 0;

// WindowProc's address picks the module that holds this code; registering, creating and
// unregistering must all name the same one.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&WindowProc), &module);
    return module;
}

void UseClass() {
    std::lock_guard<std::mutex> lock(classMutex);
    if (classUsers++ > 0) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kClassName;
    ::RegisterClassW(&wc);
}

void ReleaseClass() {
    std::lock_guard<std::mutex> lock(classMutex);
    if (--classUsers == 0) ::UnregisterClassW(kClassName, ThisModule());
}

// Holds one socket, its notification window and an inbox. On the creating thread WindowProc reads
// arrivals into the inbox; Wait empties it on whichever thread calls. mutex_ guards socket_ and
// inbox_; thread_, event_ and window_ do not change after construction.
class Win32UdpSocket : public UdpSocket {
public:
    Win32UdpSocket() : thread_(::GetCurrentThreadId()), event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        UseClass();
        window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
        // Set only after creation: Handle would answer 0 to WM_NCCREATE, which refuses the window.
        // Until then WindowProc passes messages to DefWindowProcW.
        if (window_) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32UdpSocket() override {
        Close();
        // Clearing the pointer first cuts the window off from this object. A window still alive
        // afterwards is served by DefWindowProcW, which destroys it on WM_CLOSE.
        if (window_) {
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            // Only the owning thread may destroy the window; elsewhere it is asked to close itself.
            if (::GetCurrentThreadId() == thread_) {
                ::DestroyWindow(window_);
            } else {
                ::PostMessageW(window_, WM_CLOSE, 0, 0);
            }
        }
        ReleaseClass();
        if (event_) ::CloseHandle(event_);
    }

    UdpOpenResult Open(uint16_t localPort, bool broadcast) override {
        Close();
        WSADATA data;
        if (::WSAStartup(MAKEWORD(1, 1), &data) != 0) return UdpOpenResult::Failed;
        const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) return UdpOpenResult::Failed;
        bool ok;
        if (broadcast) {
            const BOOL on = TRUE;
            ok = ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
        } else {
            // Also makes the socket non-blocking. Without the window no arrival could be reported,
            // so opening fails.
            ok = window_ && ::WSAAsyncSelect(s, window_, kNotifyMessage, FD_READ | FD_WRITE) == 0;
        }
        if (!ok) {
            ::closesocket(s);
            return UdpOpenResult::Failed;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = ::htons(localPort);
        local.sin_addr.s_addr = INADDR_ANY;
        if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            // Fetched before closesocket, which may change the last error.
            const int error = ::WSAGetLastError();
            ::closesocket(s);
            return error == WSAEADDRINUSE ? UdpOpenResult::AddressInUse : UdpOpenResult::Failed;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Published only once bound; the cleared inbox keeps out datagrams of an earlier
            // socket.
            socket_ = s;
            inbox_.clear();
        }
        return UdpOpenResult::Ok;
    }

    bool Close() override {
        SOCKET s;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s = socket_;
            if (s == INVALID_SOCKET) return false;
            // Taken out under the lock, so of two threads closing at once only one gets the handle
            // and the other returns false.
            socket_ = INVALID_SOCKET;
            inbox_.clear();
        }
        ::closesocket(s);
        return true;
    }

    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return socket_ != INVALID_SOCKET;
    }

    bool Send(const Ipv4Address& to, uint16_t port, const std::string& bytes) override {
        const SOCKET s = Current();
        if (s == INVALID_SOCKET) return false;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = ::htons(port);
        // The octets are already in network order and are copied as they are, while the port needs
        // htons.
        std::memcpy(&remote.sin_addr.s_addr, to.data(), 4);
        const int n = ::sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0,
                               reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        // An empty datagram counts as sent: 0 is not SOCKET_ERROR and equals the size.
        return n != SOCKET_ERROR && static_cast<size_t>(n) == bytes.size();
    }

    void Wait(uint32_t maxMs, const std::function<void(const Datagram&)>& onDatagram) override {
        // The window's messages reach only the creating thread, so only it can pump them; another
        // thread sleeps on the event that ReadDatagram sets.
        if (::GetCurrentThreadId() == thread_) {
            PumpMessages();
            // MWMO_INPUTAVAILABLE makes the wait return also for input that an earlier peek saw
            // but left queued.
            if (InboxEmpty()) {
                ::MsgWaitForMultipleObjectsEx(0, nullptr, maxMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
                PumpMessages();
            }
        } else if (InboxEmpty()) {
            ::WaitForSingleObject(event_, maxMs);
        }
        // The batch is taken out under the lock and handed on without it, so onDatagram may call
        // back into this socket; mutex_ is not recursive and would deadlock.
        std::deque<Datagram> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(inbox_);
        }
        for (const Datagram& d : batch) onDatagram(d);
    }

    void Discard() override {
        const SOCKET s = Current();
        if (s != INVALID_SOCKET) {
            u_long queued = 0;
            // Guarded by the queue length: a socket without notifications blocks in recvfrom.
            char buffer[kMaxDatagram];
            for (int i = 0; i < kDiscardLimit && ::ioctlsocket(s, FIONREAD, &queued) == 0 && queued > 0; ++i) {
                // An overlong datagram fails here too but is already removed, so only
                // WSAEWOULDBLOCK, an empty queue, breaks off the loop.
                if (::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) == SOCKET_ERROR &&
                    ::WSAGetLastError() == WSAEWOULDBLOCK)
                    break;
            }
        }
        // Datagrams already moved from the system's queue into the inbox go as well.
        std::lock_guard<std::mutex> lock(mutex_);
        inbox_.clear();
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kNotifyMessage) {
            // A notification posted before Close may arrive later; comparing wParam with the
            // current socket drops one for a handle no longer in use here.
            if (WSAGETSELECTEVENT(lParam) == FD_READ && static_cast<SOCKET>(wParam) == Current()) ReadDatagram();
            return 0;
        }
        // 1 agrees to the end of the session; the 0 used for other messages would refuse it.
        if (message == WM_QUERYENDSESSION) return 1;
        return 0;
    }

private:
    // Locks mutex_ itself, so it must not be called with the lock held.
    SOCKET Current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return socket_;
    }

    bool InboxEmpty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return inbox_.empty();
    }

    // One datagram of at most kMaxDatagram bytes; a longer one fails with WSAEMSGSIZE and is gone.
    void ReadDatagram() {
        const SOCKET s = Current();
        char buffer[kMaxDatagram];
        sockaddr_in from{};
        int size = sizeof from;
        // One read per notification is enough: recvfrom re-arms FD_READ, and WinSock posts another
        // message while data remains.
        const int n = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n == SOCKET_ERROR) return;
        Datagram d;
        d.bytes.assign(buffer, static_cast<size_t>(n));
        std::memcpy(d.from.data(), &from.sin_addr.s_addr, 4);
        d.port = ::ntohs(from.sin_port);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The oldest makes room: the 65th unread datagram pushes out the first.
            if (inbox_.size() == kInboxLimit) inbox_.pop_front();
            inbox_.push_back(std::move(d));
        }
        ::SetEvent(event_);
    }

    static void PumpMessages() {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The host's loop must still see it.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                // Stops here, since a further peek would take the re-posted WM_QUIT again and loop
                // without end.
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    const DWORD thread_;
    HANDLE event_;
    HWND window_ = nullptr;
    mutable std::mutex mutex_;
    SOCKET socket_ = INVALID_SOCKET;
    std::deque<Datagram> inbox_;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null during creation and after the destructor has cleared it.
    auto* self = reinterpret_cast<Win32UdpSocket*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

}  // namespace

std::unique_ptr<UdpSocket> CreateSystemUdpSocket() { return std::make_unique<Win32UdpSocket>(); }

}  // namespace skalor::platform
