// The link to the scales: frames, check byte, handshakes and attempts over the serial port or UDP.
// One per driver object. Every exchange runs under the lock; link faults come back as result codes.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "link/comm_exchange.h"
#include "link/my_udp.h"
#include "link/trace.h"

namespace skalor {

// Control bytes of the link.
inline constexpr char kStx = 0x02;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
// First byte of synchronized requests and of late or synchronized UDP answers.
inline constexpr char kSyncTag = 0x03;
// First byte of the datagram of a device that another client holds.
inline constexpr char kBusy = 0x0B;

// How long the link waits for the start of an answer to a command, in ms; 0 means "one datagram wait".
uint32_t AnswerWait(uint8_t command);
// The commands that go through the synchronized UDP exchange when Synchronize is on, and the only ones
// allowed in broadcast mode.
bool InSyncCommandSet(uint8_t command);
bool InBroadcastCommandSet(uint8_t command);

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
    // The UDP paths of Exchange: frame in, the request; out, the answer (L, command, error, data) or empty.
    int32_t ExchangeUdp(std::string& frame);
    int32_t ExchangeUdpSync(std::string& frame);
    // One datagram to the broadcast address; nothing is received.
    int32_t SendBroadcast(const std::string& request);
    // ENQ and one reply: returns the reply's first byte (0 when nothing came); code is the reply's error byte,
    // 0, -1 or -13; a well-formed 0x03 reply comes back whole in answer.
    uint8_t PollUdp(int32_t& code, std::string& answer);
    // The reply to an ENQ of the connect-time hello: 0, -1, -12 (a late answer was collected) or -13.
    int32_t ReadConnectReply();

    const std::string& Input() const { return input_.Text(); }
    const std::string& Output() const { return output_.Text(); }
    // The same traces with their hex still unwritten, for whoever keeps them without reading them.
    const LinkTrace& InputTrace() const { return input_; }
    const LinkTrace& OutputTrace() const { return output_; }
    bool IsPreviousAnswer() const { return isPreviousAnswer_; }
    const std::string& PreviousAnswer() const { return previousAnswer_; }
    const std::string& Invader() const { return invader_; }
    uint16_t InvaderPort() const { return invaderPort_; }
    bool DeviceTypeAccepted() const { return deviceTypeAccepted_; }
    uint8_t DeviceInterface() const { return deviceInterface_; }
    TCommExchange& SerialPort() { return serialPort_; }

    TMyUDP Udp;

private:
    int32_t Hello();
    // Receives with wait: again and again until a datagram came or more than waitMs passed; 0: one receive.
    bool Receive(std::string& datagram, uint32_t waitMs);
    // A BusyDatagram: -13 with Invader and InvaderPort set, or -1 when it has the wrong length.
    int32_t Busy(const std::string& datagram);

    TCommExchange serialPort_;
    std::recursive_mutex lock_;
    bool exchanging_ = false;  // an exchange is running on the thread that holds the lock

    int32_t baudRate_ = 0;
    int32_t timeout_ = 0;
    int32_t comNumber_ = 0;
    LinkTrace input_;
    std::string remoteHost_;
    LinkTrace output_;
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
    bool systemDebug_ = false;  // the system's debugger output was wanted when the link opened
};

}  // namespace skalor
