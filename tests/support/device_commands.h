// A connected driver object on the scripted serial line, with the request of a command spelt out and one
// call that scripts the device's answer, calls the member by name and checks the frame it wrote.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/driver_line.h"
#include "tests/support/member_calls.h"

namespace skalor::test {

inline const std::string kAdminPassword = "0061";
inline const std::string kOperatorPassword = "8593";

// A member, the command and data of the request it must send, and what is set on the object before the call.
struct CommandFrame {
    const char16_t* member;
    uint8_t command;
    std::string data;
    std::function<void(TSkalor&)> before;
    std::string password = kAdminPassword;
};

class DeviceCommandTest : public ::testing::Test, protected DriverOnLine {
protected:
    // Each member, in turn, sends its frame and succeeds on the device's empty answer.
    template <size_t N>
    void ExpectFrames(const CommandFrame (&rows)[N]) {
        for (const CommandFrame& c : rows) {
            SCOPED_TRACE(Narrow(c.member));
            if (c.before) c.before(object);
            EXPECT_EQ(Exchange(c.member, Request(c.command, c.data, c.password)), 0);
        }
    }

    // Firmware digits major, minor: "3" "0" and later make a newer device.
    void Connect(char major = '3', char minor = '1') {
        ServeConnect(major, minor);
        ASSERT_EQ(Call(object, u"Connect"), 0);
        line.writes.clear();
    }

    // STX, L, command, password, data; no check byte.
    static std::string Request(uint8_t command, const std::string& data = {},
                               const std::string& password = kAdminPassword) {
        return Bytes({0x02, static_cast<int>(1 + password.size() + data.size()), command}) + password + data;
    }

    // The device takes request and answers with error and data; the member's result. A frame other than
    // request fails the test.
    int32_t Exchange(std::u16string_view member, const std::string& request, const std::string& data = {},
                     uint8_t error = 0) {
        Serve(request, Bytes({static_cast<int>(2 + data.size()), static_cast<uint8_t>(request[2]), error}) + data);
        const int32_t result = Call(object, member);
        for (const std::string& m : line.mismatches) ADD_FAILURE() << "unexpected frame for " << Narrow(member) << ": " << m;
        line.mismatches.clear();
        line.script.clear();
        line.writes.clear();
        return result;
    }

    // The device takes request at once and answers without data ms later.
    void ServeLate(const std::string& request, uint32_t ms) {
        line.script.clear();
        line.toHost.clear();
        const std::string answer = Bytes({0x02, 0x02, static_cast<uint8_t>(request[2]), 0x00});
        line.On(Bytes({kEnq}), Bytes({kNak}))
            .On(WithLrc(request), Bytes({kAck}))
            .Then(WithLrc(answer), ms)
            .On(Bytes({kAck}), "");
    }

    // A member that must send nothing: its result.
    int32_t Refused(std::u16string_view member) {
        line.writes.clear();
        const int32_t result = Call(object, member);
        EXPECT_TRUE(line.writes.empty()) << Narrow(member) << " wrote to the line";
        return result;
    }

    static std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }
};

}  // namespace skalor::test
