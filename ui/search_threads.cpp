/*
 * Runs each search on a thread of its own and hands its changes of the result list to the dialog's
 * thread. A worker fills fields such as Status or Address, then blocks in Synchronize until
 * RunPending has run the row method, so those fields need no lock. After Execute the worker runs
 * onDone the same way and sets ended_ last. Stop belongs on the dialog's thread, because it serves
 * the queue while it waits; otherwise a worker blocked in Synchronize could not finish.
 */
#include "ui/search_threads.h"

namespace skalor::ui {

const char16_t* const kBaudRateNames[7] = {u"2400", u"4800", u"9600", u"19200", u"38400", u"57600", u"115200"};

std::u16string DottedAddress(uint32_t a) {
    return IntToStr(a >> 24) + u"." + IntToStr((a >> 16) & 255) + u"." + IntToStr((a >> 8) & 255) + u"." +
           IntToStr(a & 255);
}

void UiCalls::Synchronize(std::function<void()> fn) {
    auto p = std::make_shared<Pending>();
    p->fn = std::move(fn);
    std::function<void()> w;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(p);
        // Copied under the lock but called after its release, so the wake function does not run
        // with the queue locked.
        w = wake;
    }
    cv_.notify_all();
    if (w) w();
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return p->ran; });
}

void UiCalls::RunPending() {
    for (;;) {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            p = queue_.front();
            queue_.pop_front();
        }
        p->fn();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            p->ran = true;
        }
        cv_.notify_all();
    }
}

// Passing through the mutex means a waiter has either not yet tested its condition or is already
// asleep, so the notification cannot slip in between.
void UiCalls::Notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

void UiCalls::RunUntil(const std::function<bool()>& done) {
    for (;;) {
        RunPending();
        std::unique_lock<std::mutex> lock(mutex_);
        // done runs with the mutex held, so it must not call back into this object.
        if (queue_.empty() && done()) return;
        cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !queue_.empty() || done(); });
    }
}

SearchWorker::~SearchWorker() {
    if (thread_.joinable()) Stop();
}

void SearchWorker::Start() {
    thread_ = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // a driver call that failed ends the search; the dialog still hears of the end
        }
        if (onDone) ui_.Synchronize(onDone);
        ended_ = true;
        ui_.Notify();
    });
}

void SearchWorker::Stop() {
    terminate_ = true;
    ui_.RunUntil([this] { return ended_.load(); });
    if (thread_.joinable()) thread_.join();
}

void TFindDevice::Execute() {
    Driver.Put(u"DeviceInterface", int32_t{0});
    Driver.Put(u"TimeOut", int32_t{150});
    for (ComPort = 1; ComPort <= kPorts && !Terminated(); ++ComPort) {
        Driver.Put(u"ComNumber", ComPort);
        for (BaudIndex = 0; BaudIndex <= 6 && !Terminated(); ++BaudIndex) {
            Driver.Put(u"BaudRate", BaudIndex);
            // Set before the attempt for the case that it fails: at index 6 no speed is left, so
            // the port counts as without a device.
            Status = BaudIndex < 6 ? kSearching : kNotFound;
            Driver.Call(u"Connect");
            const int32_t r = Driver.GetLong(u"ResultCode");
            if (r == 0) {
                Status = Driver.GetText(u"UDescription");
                ui_.Synchronize([this] { UpdateComResultRow(); });
                break;
            }
            // These two results give up the port without touching its row; at the first speed that
            // means the port gets no row.
            if (r == -2 || r == -3) break;
            if (r > 0) Status.clear();
            ui_.Synchronize([this] { UpdateComResultRow(); });
        }
    }
    Driver.Call(u"Disconnect");
}

void TFindDevice::UpdateComResultRow() {
    if (Terminated() && Status == kSearching) Status = kStopped;
    // The first speed appends the port's row and later ones rewrite it: COM3 at index 1 still has
    // one row, now showing 4800.
    if (BaudIndex == 0) {
        ResultView.rows.push_back({{u"COM" + IntToStr(ComPort)}});
        CurrentRow = static_cast<int>(ResultView.rows.size()) - 1;
    }
    if (CurrentRow < 0) return;
    auto& cells = ResultView.rows[CurrentRow].cells;
    cells.resize(1);
    cells.push_back(kBaudRateNames[BaudIndex]);
    cells.push_back(Status);
}

void TFindUDP::Execute() {
    // No purge of the system's ARP table here: Connect drops the entry of the address it tries, and no other.
    if (!net_ || !net_->StartSockets()) return;
    Driver.Put(u"DeviceInterface", int32_t{1});
    Driver.Put(u"TimeoutUDP", int32_t{300});
    Driver.Put(u"Broadcast", false);
    for (const TIPRange& g : Groups) {
        Found = false;
        CurrentGroup = g.Name;
        // Unsigned and 64-bit: a range may cross 128.0.0.0 and end at 255.255.255.255.
        for (uint64_t a = g.StartIP; a <= g.EndIP && !Terminated(); ++a) {
            const bool answered = net_->Echo(static_cast<uint32_t>(a));
            if (Terminated()) break;
            if (!answered) continue;
            Address = DottedAddress(static_cast<uint32_t>(a));
            Port = g.UDPPort;
            Driver.Put(u"RemotePort", Port);
            Driver.Put(u"RemoteHost", Address);
            const int32_t r = Driver.Call(u"Connect");
            Description = r == 0 ? Driver.GetText(u"UDescription") : std::u16string();
            // A row left out here leaves Found false, so a group whose answering addresses are all
            // left out still ends with the not-found row.
            if (ShowAll || (r != -1 && r != -19 && r != -20)) ui_.Synchronize([this] { AddUdpResultRow(); });
        }
        if (Terminated()) break;
        if (!Found) {
            Address.clear();
            Port = -1;
            Description = kNotFound;
            ui_.Synchronize([this] { AddUdpResultRow(); });
        }
    }
    if (Terminated()) {
        Address.clear();
        Port = -1;
        Description = kStopped;
        ui_.Synchronize([this] { AddUdpResultRow(); });
    }
}

void TFindUDP::AddUdpResultRow() {
    const bool withPort = !Description.empty() && Port != -1;
    ResultView.rows.push_back({{Address, CurrentGroup, Description, withPort ? IntToStr(Port) : std::u16string()}});
    Found = true;
}

}  // namespace skalor::ui
