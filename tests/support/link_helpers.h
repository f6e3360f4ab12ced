// Small helpers shared by the link tests.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "link/comm.h"

namespace skalor::test {

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}

inline std::string WithLrc(std::string frame) {
    TComm::AppendLrc(frame);
    return frame;
}

// A serial link on COMn that accepts the device type, opened; Open's result goes to *opened.
inline std::unique_ptr<TComm> SerialLink(int com, int32_t baud, int32_t timeout, int32_t* opened = nullptr) {
    auto comm = std::make_unique<TComm>();
    comm->SetDeviceInterface(0);
    comm->SetComNumber(com);
    comm->SetBaudRate(baud);
    comm->SetTimeout(timeout);
    comm->SetDeviceTypeAccepted(true);
    int32_t r = comm->Open();
    if (opened) *opened = r;
    return comm;
}

}  // namespace skalor::test
