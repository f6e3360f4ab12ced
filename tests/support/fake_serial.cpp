/*
 * Stands in for a serial port whose far end is a script and whose time is a fake clock. Each
 * device that the installed factory makes keeps just a reference to the FakeLine, so its state
 * lives in the line, where a test can set it up and look at it. A successful write uses up one
 * script step and queues the reply byte by byte with arrival times; a read takes bytes from that
 * queue and moves the clock on instead of sleeping. The line must therefore outlive its devices
 * and the guard from Install.
 */
#include "tests/support/fake_serial.h"

namespace skalor::test {
namespace {

class FakeSerialDevice : public platform::SerialDevice {
public:
    explicit FakeSerialDevice(FakeLine& line) : line_(line) {}

    platform::SerialOpenResult Open(int comNumber) override {
        platform::SerialOpenResult r;
        r.kind = line_.openKind;
        if (r.kind == platform::SerialOpenResult::Other) r.errorText = "fake failure";
        if (r.kind == platform::SerialOpenResult::Ok) {
            line_.open = true;
            line_.openedCom = comNumber;
            ++line_.opens;
        }
        return r;
    }
    bool Configure(uint32_t baud, const platform::SerialTimeouts& t, std::string*) override {
        line_.baud = baud;
        line_.timeouts = t;
        return true;
    }
    void Close() override { line_.open = false; }
    bool IsOpen() const override { return line_.open; }
    void SetReadConstant(uint32_t ms) override { line_.readConstant = ms; }

    // The deadline is fixed at the start: with a multiplier of 2 and a constant of 50, a read of
    // 10 bytes may last 70 ms. The result is PendingDone once the clock had to move, unless a test
    // forced another kind.
    platform::SerialReadResult Read(size_t count) override {
        platform::SerialReadResult r;
        r.kind = platform::SerialReadResult::Done;
        // A forced failure leaves the queued bytes for the next read.
        if (!line_.readKinds.empty()) {
            r.kind = line_.readKinds.front();
            line_.readKinds.pop_front();
            if (r.kind == platform::SerialReadResult::FailedAtOnce ||
                r.kind == platform::SerialReadResult::PendingFailed) {
                r.errorText = "fake read";
                return r;
            }
        }
        const auto& t = line_.timeouts;
        uint64_t deadline = line_.clock.NowMs() + count * t.readMultiplier + line_.readConstant;
        while (r.data.size() < count) {
            // The first byte may take until the deadline, later ones only readInterval since the
            // last arrival. The limit never lies before the present, so the unsigned subtraction
            // below cannot wrap.
            uint64_t limit = r.data.empty() ? deadline : std::min(deadline, line_.clock.NowMs() + t.readInterval);
            if (line_.toHost.empty() || line_.toHost.front().at > limit) {
                // Nothing more within the timeouts: the read ends with what it has.
                line_.clock.Advance(limit - line_.clock.NowMs());
                if (r.kind == platform::SerialReadResult::Done) r.kind = platform::SerialReadResult::PendingDone;
                break;
            }
            if (line_.toHost.front().at > line_.clock.NowMs()) {
                line_.clock.Advance(line_.toHost.front().at - line_.clock.NowMs());
                if (r.kind == platform::SerialReadResult::Done) r.kind = platform::SerialReadResult::PendingDone;
            }
            r.data.push_back(line_.toHost.front().byte);
            line_.toHost.pop_front();
        }
        return r;
    }

    void PurgeInput() override {
        while (!line_.toHost.empty() && line_.toHost.front().at <= line_.clock.NowMs()) line_.toHost.pop_front();
        // Pushed to the front in reverse, so the bytes keep their order and precede replies that
        // are still on their way.
        for (auto c = line_.strayInput.rbegin(); c != line_.strayInput.rend(); ++c)
            line_.toHost.push_front({line_.clock.NowMs(), *c});
        line_.strayInput.clear();
    }
    size_t QueuedInput() override {
        size_t n = 0;
        while (n < line_.toHost.size() && line_.toHost[n].at <= line_.clock.NowMs()) ++n;
        return n;
    }

    platform::SerialWriteResult Write(const std::string& bytes, uint32_t waitMs) override {
        line_.writeWaits.push_back(waitMs);
        // Runs before the bytes are recorded, so a nested write appears in writes ahead of this
        // one, though after it in writeWaits.
        if (line_.onWrite) line_.onWrite();
        platform::SerialWriteResult r;
        // A failed write records no bytes and uses up no script step, so a retry still meets the
        // same step.
        if (!line_.writeFailures.empty()) {
            r.kind = line_.writeFailures.front();
            line_.writeFailures.erase(line_.writeFailures.begin());
            r.error = r.kind == platform::SerialWriteResult::Failed ? 6 : 997;
            r.errorText = r.kind == platform::SerialWriteResult::Failed ? "bad handle" : "pending";
            r.waitErrorText = "wait failed";
            if (r.kind != platform::SerialWriteResult::Done && r.kind != platform::SerialWriteResult::WaitDone)
                return r;
        }
        line_.writes.push_back(bytes);
        if (!line_.script.empty()) {
            FakeLine::Step step = line_.script.front();
            line_.script.pop_front();
            if (!step.expect.empty() && step.expect != bytes)
                line_.mismatches.push_back("write " + std::to_string(line_.writes.size()));
            uint64_t at = line_.clock.NowMs() + step.delayMs;
            // Bytes queue in script order, not by time: reads look at the front alone, so later
            // cannot overtake reply even when laterMs is smaller.
            for (char c : step.reply) line_.toHost.push_back({at, c});
            uint64_t later = line_.clock.NowMs() + step.laterMs;
            for (char c : step.later) line_.toHost.push_back({later, c});
        }
        if (r.kind != platform::SerialWriteResult::WaitDone) r.kind = platform::SerialWriteResult::Done;
        return r;
    }

private:
    FakeLine& line_;
};

}  // namespace

std::shared_ptr<void> FakeLine::Install() {
    platform::SetSerialFactory([this] { return std::make_unique<FakeSerialDevice>(*this); });
    // A shared_ptr with a null pointer still runs its deleter when the last copy goes, which
    // removes the factory.
    return std::shared_ptr<void>(nullptr, [](void*) { platform::SetSerialFactory({}); });
}

std::string FakeLine::Written() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
}

}  // namespace skalor::test
