// The device's end of a pseudo-terminal for serial tests: the driver opens the slave by its path, the test
// talks through the master. One slave descriptor stays open here, so the line lives on between the driver's
// opens and closes, as a real port would.
#pragma once
#ifndef _WIN32
#include <cstdint>
#include <string>

namespace skalor::test {

class PtyPeer {
public:
    // raw false leaves the terminal as the system makes it (canonical, echo, XON/XOFF).
    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyPeer(bool raw = true);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    // Sends bytes to the driver's side.
    void Send(const std::string& bytes);
    // Reads what the driver wrote until count bytes came or timeoutMs passed.
    std::string Receive(size_t count, int timeoutMs);
    // Reads and discards up to count bytes, without waiting beyond timeoutMs for each chunk.
    size_t Drain(size_t count, int timeoutMs);
    // Hangs the line up, as a device that went away.
    void CloseMaster();

    // The line settings as the driver left them on the terminal.
    struct Settings {
        uint32_t baud = 0;   // 0 when the speed is none of 2400..115200
        bool raw8N1 = false;  // 8 data bits, no parity, one stop bit, no processing
        bool localAndRead = false;  // CLOCAL and CREAD
        bool flowControl = false;   // any of CRTSCTS, IXON, IXOFF
    };
    Settings SlaveSettings() const;
    // Whether the terminal refuses further opens (TIOCEXCL).
    bool SlaveExclusive() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace skalor::test
#endif
