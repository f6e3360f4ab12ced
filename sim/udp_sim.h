// The simulated scale on UDP: the device's socket, the two sockets that fake replies from a stranger, an
// optional broadcast listener, the device side and the record of every datagram, served by one thread.
// Construct (binds), Start, point the host at Bound(); the destructor stops it and closes the sockets.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/byte_record.h"
#include "sim/device_model.h"
#include "sim/udp_device_side.h"

namespace skalor::sim {

struct UdpSimOptions {
    uint32_t address = kLoopback;
    uint16_t port = 0;  // 0: any free port
    std::optional<uint16_t> broadcastPort;
    std::optional<uint32_t> broadcastAddress;  // default: address
    // Where replies "from another address" leave; default: the loopback address next to address.
    std::optional<uint32_t> otherAddress;
    // Addresses outside 127.0.0.0/8 (0.0.0.0 included) are refused unless this is set.
    bool allowNetwork = false;
};

struct RecordedDatagram {
    uint64_t timeMs;
    Direction direction;
    Endpoint from;
    Endpoint to;
    Bytes bytes;
};

class DatagramRecord {
public:
    void Add(RecordedDatagram datagram);
    void Clear();
    // Off: nothing more is kept, so that a long load does not fill the memory.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    std::vector<RecordedDatagram> Datagrams() const;
    // Every byte one way, datagrams joined, in order.
    std::vector<uint8_t> Bytes(Direction direction) const;
    // One line per datagram: "<ms since the first> host>dev 127.0.0.1:2000>127.0.0.1:1111 05".
    std::string ToText() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedDatagram> datagrams_;
    std::atomic<bool> enabled_{true};  // asked at every datagram, without the lock
};

class UdpSim {
public:
    // The model may be shared with a serial side. Throws std::system_error when a socket cannot be bound,
    // std::invalid_argument for an address the options do not allow.
    explicit UdpSim(DeviceModel& model, const UdpSimOptions& options = {});
    ~UdpSim();
    UdpSim(const UdpSim&) = delete;
    UdpSim& operator=(const UdpSim&) = delete;

    void Start();
    void Stop();
    bool Running() const { return thread_.joinable(); }

    Endpoint Bound() const { return sockets_[kDevice].bound; }
    std::optional<Endpoint> BroadcastBound() const;
    Endpoint OtherPortBound() const { return sockets_[kOtherPort].bound; }
    std::optional<Endpoint> OtherAddressBound() const;

    DeviceModel& Model() { return model_; }
    UdpDeviceSide& Device() { return device_; }  // the knobs
    DatagramRecord& Record() { return record_; }

private:
    enum SocketIndex { kDevice, kOtherPort, kOtherAddress, kBroadcast, kSocketCount };
    struct Socket {
        int fd = -1;
        Endpoint bound;
    };

    void Run();
    void ReadOne(SocketIndex index);
    void Serve(SocketIndex index, const Endpoint& client, std::span<const uint8_t> datagram);
    // In order; the datagrams of one socket together.
    void SendAll(std::span<const OutDatagram> datagrams);
    static SocketIndex SocketOf(const OutDatagram& datagram);

    DeviceModel& model_;
    UdpDeviceSide device_{model_};
    DatagramRecord record_;
    Socket sockets_[kSocketCount];
    std::vector<OutDatagram> scheduled_;  // by time; only the thread touches it
    std::vector<OutDatagram> replies_;    // to one datagram, kept for the next one's; the thread's too
    int wake_ = -1;
    int epoll_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace skalor::sim
