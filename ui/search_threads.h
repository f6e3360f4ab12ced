// The two search workers: TFindDevice tries every serial port at every speed, TFindUDP sweeps the checked
// address groups by ICMP echo and tries a UDP connect on each address that answers. Both call the driver
// by member name from their own thread and change the dialog's result list only inside calls run on the
// dialog's thread, waiting meanwhile.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/late_bound.h"
#include "ui/form.h"

namespace skalor::ui {

// Calls that workers hand to the dialog's thread.
class UiCalls {
public:
    // Worker side: runs fn on the dialog's thread and returns once it ran.
    void Synchronize(std::function<void()> fn);
    // Dialog side: runs every queued call.
    void RunPending();
    // Dialog side: runs queued calls until done() holds.
    void RunUntil(const std::function<bool()>& done);
    void Notify();
    // Set by a view: tells the dialog's thread that a call waits (a posted message).
    std::function<void()> wake;

private:
    struct Pending {
        std::function<void()> fn;
        bool ran = false;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Pending>> queue_;
};

// One address group as the network worker takes it; addresses with the first octet most significant.
struct TIPRange {
    uint32_t StartIP = 0;
    uint32_t EndIP = 0;
    uint16_t UDPPort = 0;
    std::u16string Name;
};

// What the network sweep needs of the system: the socket library and the ICMP echo.
class SearchNet {
public:
    virtual ~SearchNet() = default;
    virtual bool StartSockets() = 0;            // false: the search ends at once
    virtual bool Echo(uint32_t address) = 0;  // one echo request, 100 ms; true when a reply came
};
std::unique_ptr<SearchNet> CreateSystemSearchNet();

class SearchWorker {
public:
    SearchWorker(UiCalls& ui, LateBound& driver, Control& resultView) : ui_(ui), Driver(driver), ResultView(resultView) {}
    virtual ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    void Start();
    // Dialog side: asks it to end and waits until it has, running its calls to the dialog meanwhile.
    void Stop();
    bool Ended() const { return ended_; }
    bool Terminated() const { return terminate_; }

    std::function<void()> onDone;  // the end notification, on the dialog's thread

protected:
    virtual void Execute() = 0;
    UiCalls& ui_;
    LateBound& Driver;
    Control& ResultView;

private:
    std::atomic<bool> terminate_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class TFindDevice : public SearchWorker {
public:
    using SearchWorker::SearchWorker;
    static constexpr int kPorts = 32;

protected:
    void Execute() override;

private:
    void UpdateComResultRow();
    int32_t ComPort = 0;
    int32_t BaudIndex = 0;
    std::u16string Status;
    int CurrentRow = -1;
};

class TFindUDP : public SearchWorker {
public:
    TFindUDP(UiCalls& ui, LateBound& driver, Control& resultView, std::vector<TIPRange> groups, bool showAll,
             std::unique_ptr<SearchNet> net)
        : SearchWorker(ui, driver, resultView), Groups(std::move(groups)), ShowAll(showAll), net_(std::move(net)) {}

protected:
    void Execute() override;

private:
    void AddUdpResultRow();
    bool Found = false;
    std::u16string CurrentGroup;
    std::u16string Description;
    std::u16string Address;
    int32_t Port = -1;
    std::vector<TIPRange> Groups;
    bool ShowAll = false;
    std::unique_ptr<SearchNet> net_;
};

inline constexpr char16_t kSearching[] = u"идет поиск ...";
inline constexpr char16_t kNotFound[] = u"устройство не найдено";
inline constexpr char16_t kStopped[] = u"поиск прерван";
// The speeds as the rows show them, by index.
extern const char16_t* const kBaudRateNames[7];

// Dotted text of an address, first octet most significant.
std::u16string DottedAddress(uint32_t address);

}  // namespace skalor::ui
