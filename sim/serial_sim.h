// The simulated scale on a pseudo-terminal: the port, the handshake, the model and the byte record,
// served by one thread. Construct, Start, point the host at SlavePath(); the destructor stops it.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "sim/byte_record.h"
#include "sim/device_model.h"
#include "sim/pty_port.h"
#include "sim/serial_device_side.h"

namespace skalor::sim {

class SerialSim {
public:
    // linkPath: see PtyPort. Throws std::system_error when the pseudo-terminal cannot be made.
    explicit SerialSim(const std::string& linkPath = {});
    ~SerialSim();
    SerialSim(const SerialSim&) = delete;
    SerialSim& operator=(const SerialSim&) = delete;

    void Start();
    void Stop();
    bool Running() const { return thread_.joinable(); }

    const std::string& SlavePath() const { return port_.SlavePath(); }
    const std::string& LinkPath() const { return port_.LinkPath(); }

    DeviceModel& Model() { return model_; }
    SerialDeviceSide& Device() { return device_; }  // the fault knobs
    ByteRecord& Record() { return record_; }
    // Each byte takes as long as ten bits at this speed, both ways; 0: as fast as the pseudo-terminal.
    void SetLineRate(uint32_t baud);

private:
    void Run();

    PtyPort port_;
    DeviceModel model_;
    SerialDeviceSide device_{model_};
    ByteRecord record_;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> lineRate_{0};
    std::thread thread_;
};

}  // namespace skalor::sim
