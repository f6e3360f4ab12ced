// The master side of a pseudo-terminal that stands in for the scale's serial port.
//
// The slave is put in raw mode at once (TCSANOW, so nothing is flushed) and one slave descriptor stays open
// for the life of the port: without it the master would see hang-up and EIO each time the host closes the
// port. That descriptor is never read, so every byte the device sends waits for the host.
#pragma once
#include <string>

namespace skalor::sim {

class PtyPort {
public:
    // linkPath, when given, becomes a symbolic link to the slave (an old link there is replaced) and is
    // removed again by the destructor. Throws std::system_error on failure.
    explicit PtyPort(const std::string& linkPath = {});
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    int MasterFd() const { return master_; }  // non-blocking
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& LinkPath() const { return linkPath_; }

private:
    void Release();

    int master_ = -1;
    int slaveHold_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace skalor::sim
