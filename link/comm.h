// The link to the scales: frames, check byte, handshakes and attempts over the serial port (and, later, UDP).
// One per driver object. Every exchange runs under the lock; link faults come back as result codes.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "link/comm_exchange.h"

namespace skalor {

// Control bytes of the link.
inline constexpr char kStx = 0x02;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;

// How long the link waits for the start of an answer to a command, in ms; 0 means "one datagram wait".
uint32_t AnswerWait(uint8_t command);

class TComm {
public:
    TComm() = default;
    ~TComm() = default;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // Setters store one field each and check nothing; they take effect at the next Open.
    void SetBaudRate(int32_t v) { baudRate_ = v; }
    void SetBroadcast(bool v) { broadcast_ = v; }
    void SetBroadcastPause(uint16_t v) { broadcastPause_ = v; }
    void SetComNumber(int32_t v) { comNumber_ = v; }
    void SetDeviceInterface(uint8_t v) { deviceInterface_ = v; }
    void SetLocalPort(uint16_t v) { localPort_ = v; }
    void SetRemoteHost(const std::string& v) { remoteHost_ = v; }
    void SetRemotePort(uint16_t v) { remotePort_ = v; }
    void SetSynchronize(bool v) { synchronize_ = v; }
    void SetTimeout(int32_t v) { timeout_ = v; }
    void SetTimeoutUDP(uint16_t v) { timeoutUdp_ = v; }
    void SetDeviceTypeAccepted(bool v) { deviceTypeAccepted_ = v; }

    int32_t Open();
    int32_t Close();
    // frame in: a CommandFrame without LRC; out: the answer as L, command, error, data, or empty.
    // Returns the device's error byte or a negative link code.
    int32_t Exchange(std::string& frame);
    // Hands over a late answer kept from an earlier exchange.
    int32_t TakePreviousAnswer(std::string& answer);
    // Keeps a late answer (tag byte, L, the L bytes) until TakePreviousAnswer; replaces an unclaimed one.
    void KeepLateAnswer(const std::string& frame) {
        previousAnswer_ = frame;
        isPreviousAnswer_ = true;
    }
    static void AppendLrc(std::string& frame);
    // The serial path of Exchange; the frame arrives with its LRC.
    int32_t ExchangeSerial(std::string& frame);

    const std::string& Input() const { return input_; }
    const std::string& Output() const { return output_; }
    bool IsPreviousAnswer() const { return isPreviousAnswer_; }
    const std::string& PreviousAnswer() const { return previousAnswer_; }
    const std::string& Invader() const { return invader_; }
    uint16_t InvaderPort() const { return invaderPort_; }
    bool DeviceTypeAccepted() const { return deviceTypeAccepted_; }
    uint8_t DeviceInterface() const { return deviceInterface_; }
    TCommExchange& SerialPort() { return serialPort_; }

private:
    TCommExchange serialPort_;
    std::recursive_mutex lock_;
    bool exchanging_ = false;  // an exchange is running on the thread that holds the lock

    int32_t baudRate_ = 0;
    int32_t timeout_ = 0;
    int32_t comNumber_ = 0;
    std::string input_;
    std::string remoteHost_;
    std::string output_;
    uint16_t timeoutUdp_ = 0;
    uint16_t localPort_ = 0;
    uint16_t remotePort_ = 0;
    bool synchronize_ = false;
    bool broadcast_ = false;
    uint8_t deviceInterface_ = 0;
    uint16_t broadcastPause_ = 0;
    bool isPreviousAnswer_ = false;
    std::string previousAnswer_;
    std::string invader_;
    uint16_t invaderPort_ = 0;
    bool deviceTypeAccepted_ = false;
};

}  // namespace skalor
