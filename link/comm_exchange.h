// The serial port of the link: opens COMn with fixed line settings, writes a frame after clearing stale
// input, reads exactly n bytes within the port's timeouts, and logs every step to the exchange log while the
// LogOn setting is on. It knows nothing of frames or handshakes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/exchange_log.h"
#include "platform/serial_device.h"

namespace skalor {

// Line speeds by index 0..6.
inline constexpr uint32_t kBaudRates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

class TCommExchange {
public:
    // Reads LogOn from the settings; the port stays closed.
    TCommExchange();
    // Closes the port and writes back the LogOn value read at creation.
    ~TCommExchange();
    TCommExchange(const TCommExchange&) = delete;
    TCommExchange& operator=(const TCommExchange&) = delete;

    void SetComNumber(int32_t value) { comNumber_ = value; }
    void SetBaudRate(int32_t value) { baudRate_ = value; }
    void SetTimeout(int32_t value) { timeout_ = value; }

    // 0 opened, -2 held by another application, -3 no such port, -1 any other failure.
    int32_t OpenPort();
    int32_t ClosePort();
    bool IsOpen() const { return port_->IsOpen(); }

    // True only when exactly count bytes arrived; then bytes holds them, else bytes is left as it was.
    bool ReadBytes(std::string& bytes, size_t count, uint32_t readConstant);
    // True when every byte went out.
    bool WriteBytes(const std::string& bytes);
    // Raw bytes to the log, only while LogOn is set and the log is open.
    void WriteLog(const std::string& text);

    bool LogOn() const { return logOn_; }
    // The per-byte timeout the port uses: 0 (or less) would mean "wait forever" and is taken as 256 ms.
    uint32_t EffectiveTimeout() const { return timeout_ > 0 ? uint32_t(timeout_) : 256u; }

private:
    template <typename... Pieces>
    void Log(const Pieces&... pieces);
    bool LogPendingRead(const platform::SerialReadResult& read);

    std::unique_ptr<platform::SerialDevice> port_;
    int32_t comNumber_ = 0;
    int32_t baudRate_ = 0;
    int32_t timeout_ = 0;
    bool logOn_ = false;
    ExchangeLog log_;
};

}  // namespace skalor
