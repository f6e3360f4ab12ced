// The common pattern of device members, and the members that open, close and describe the connection.
#include <algorithm>
#include <cstring>

#include "driver/bindings.h"
#include "driver/skalor.h"
#include "link/ipv4.h"
#include "link/registry_keys.h"
#include "link/sys_utils.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor {

namespace {

enum class PasswordKind { None, Operator, Administrator };

// Commands not listed fall to Administrator, so a command added elsewhere sends the administrator
// password unless it gets a case here. Connect's first two commands, 0xFC and 0x11, carry no
// password.
PasswordKind PasswordOf(uint8_t command) {
    switch (command) {
    case 0x11:
    case 0x12:
    case 0x13:
    case 0xFC:
        return PasswordKind::None;
    case 0x08:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x37:
    case 0x41:
        return PasswordKind::Operator;
    default:
        return PasswordKind::Administrator;
    }
}

// The system's ARP table as the call fills it: a row count, then rows of 24 bytes with the address at 16.
constexpr size_t kArpRows = 256;
constexpr size_t kArpRowSize = 24;
// 4 + 256 * 24 = 6148 bytes, offered to the system call as the table's capacity.
constexpr size_t kArpBufferSize = 4 + kArpRows * kArpRowSize;

}  // namespace

// Pads with zeros on the left to four digits: 30 becomes "0030". A longer number is not cut; the
// property ranges of 0..9999 keep it to four.
std::string TSkalor::FormatPassword(int32_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

// Major byte times 256 plus minor byte, so that versions compare as one number: bytes 1 and 4 give
// 260, the 0x104 that PluData tests for.
int32_t TSkalor::ProtocolVersion() const { return DeviceMetrics[2] * 256 + DeviceMetrics[3]; }

// Builds the frame, sends it and decodes the answer in one blocking call. A negative fixedLength
// means the length byte is computed; the block commands pass 0xFF instead.
int32_t TSkalor::RunCommand(uint8_t command, const std::string& data, int fixedLength) {
    if (!Connected) return ResultCode = -20;
    // The flag works once: it stops this command and is cleared, so the following one is sent. The
    // connection test stands first, so a call without a connection leaves the flag set.
    if (ParamOutOfRange) {
        ParamOutOfRange = 0;
        return ResultCode = -9;
    }
    std::string password;
    switch (PasswordOf(command)) {
    case PasswordKind::None:
        break;
    case PasswordKind::Operator:
        password = platform::ToAnsi(Password2);
        break;
    case PasswordKind::Administrator:
        password = FormatPassword(Password);
        break;
    }
    // Counts the command byte, password and data, but neither the start byte nor the length byte
    // itself. SetPassword gives 1 + 4 + 4 = 9.
    const size_t length = fixedLength >= 0 ? static_cast<size_t>(fixedLength) : 1 + password.size() + data.size();
    std::string frame;
    frame.reserve(3 + password.size() + data.size());
    frame += kStx;
    frame += static_cast<char>(length);
    frame += static_cast<char>(command);
    frame += password;
    frame += data;
    // The same string carries the request out and the answer back. DecodeAnswer may then replace
    // the link's result with the device's error byte, so ResultCode is read after it.
    ResultCode = Link->Exchange(frame);
    DecodeAnswer(frame);
    return ResultCode;
}

// Drops the cached hardware address of RemoteHost, so that the system has to resolve it anew. If
// the table cannot be read, the method returns quietly and Connect goes on.
void TSkalor::PurgeArpEntry() const {
    std::array<uint8_t, kArpBufferSize> table{};
    uint32_t size = kArpBufferSize;
    if (GetIpNetTableDyn(table.data(), &size, false) != 0) return;
    uint32_t rows = 0;
    std::memcpy(&rows, table.data(), 4);
    rows = std::min<uint32_t>(rows, kArpRows);  // never past the buffer, whatever the call wrote
    const std::string host = platform::ToAnsi(RemoteHost);
    for (uint32_t i = 0; i < rows; ++i) {
        // Row 1 starts at 4 + 24 = 28, which puts its address at byte 44.
        const uint8_t* row = table.data() + 4 + i * kArpRowSize;
        if (FormatIpv4(row + 16) == host) DeleteIpNetEntryDyn(row);
    }
}

int32_t TSkalor::Connect() {
    if (DeviceInterface == 1 && !LegacyPlatform) PurgeArpEntry();
    TComm& link = *Link;
    // Reset here because an earlier connection to another device type leaves it false.
    link.SetDeviceTypeAccepted(true);
    link.SetSynchronize(Synchronize != 0);
    link.SetBaudRate(BaudRate);
    link.SetComNumber(ComNumber);
    link.SetRemoteHost(platform::ToAnsi(RemoteHost));
    link.SetRemotePort(static_cast<uint16_t>(RemotePort));
    link.SetBroadcast(Broadcast != 0);
    link.SetDeviceInterface(DeviceInterface);
    link.SetTimeoutUDP(TimeoutUDP);
    // Whatever road a 0 came by, the link waits 256 ms, never forever.
    link.SetTimeout(TimeOut == 0 ? 256 : TimeOut);
    link.SetBroadcastPause(BroadcastPause);
    FirmwareVersion = 0;

    // -19 is the one result that moves on to the next local port; success or another error ends
    // the loop. With LocalPort 2000 and LocalPortInc 3, ports 2000 to 2003 are tried.
    int32_t r = -19;
    // The ports tried end at 65535, never wrapping round to the low ones.
    for (int32_t i = 0; i <= LocalPortInc && LocalPort + i <= 65535 && r == -19; ++i) {
        link.SetLocalPort(static_cast<uint16_t>(LocalPort + i));
        r = link.Open();
    }

    // A broadcast connection asks for neither metrics nor status. The version is set to 0x300
    // instead, which passes the firmware tests of the block commands and of Newer.
    if (DeviceInterface == 1 && Broadcast) {
        ResultCode = r;
        FirmwareVersion = 0x300;
    } else {
        if (r == 0) {
            // Set before the first queries, since RunCommand refuses with -20 while it is 0. The
            // final value is set at the end.
            Connected = 1;
            if (GetDeviceMetrics() != 0) {
                // The failure is kept in r because Disconnect sets ResultCode to 0; r is stored
                // after it.
                r = -1;
                Disconnect();
            }
            const bool ours = DeviceMetrics[0] == 1 && DeviceMetrics[1] == 1;
            if (r == 0 && ours) {
                const int32_t s = GetSkStatus();
                // 165 and 168 are accepted because DecodeAnswer still stores the status record
                // with these two errors.
                if (s == 0 || s == 165 || s == 168) {
                    // The version arrives as two ASCII digits: '3' and '0' are 51 and 48, giving 3
                    // * 256 + 0 = 0x300.
                    FirmwareVersion = static_cast<uint16_t>((StatusRecord[status::kVersion] - 48) * 256 +
                                                            (StatusRecord[status::kVersion + 1] - 48));
                } else {
                    r = -1;
                    Disconnect();
                }
            }
            if (r == 0 && !ours) link.SetDeviceTypeAccepted(false);
        }
        ResultCode = r;
    }

    if (CurrentDevice >= 0) {
        LDIndex = CurrentDevice;
        // Saved around EnumLD, so that the caller gets the result of connecting and Connected is
        // derived from it.
        const int32_t kept = ResultCode;
        EnumLD();
        ResultCode = kept;
        if (LinkDiffersFromWindow()) CurrentDevice = -1;
    }
    // Removes the traces of the queries above, so the client does not see them as its own
    // exchange.
    Input.clear();
    Output.clear();
    Connected = ResultCode == 0;
    return ResultCode;
}

int32_t TSkalor::Disconnect() {
    Link->Close();
    Connected = 0;
    ResultCode = 0;
    Input.clear();
    Output.clear();
    return 0;
}

int32_t TSkalor::GetDeviceMetrics() { return RunCommand(0xFC); }

int32_t TSkalor::GetSkStatus() { return RunCommand(0x11); }

int32_t TSkalor::GetExchangeParam() { return RunCommand(0x15, std::string(1, static_cast<char>(PortNumber))); }

int32_t TSkalor::SetExchangeParam() {
    // One byte each: a TimeOut of 256 is sent as 0, which ExchangeParam turns back into 256. When
    // the device accepts, ExchangeParamSet reopens the port with these values.
    const char data[] = {static_cast<char>(PortNumber), static_cast<char>(BaudRate), static_cast<char>(TimeOut)};
    return RunCommand(0x14, std::string(data, sizeof data));
}

int32_t TSkalor::SetPassword() { return RunCommand(0x16, FormatPassword(NewPassword)); }

}  // namespace skalor

namespace skalor::bind {

namespace {

template <size_t Byte>
Value MetricsByte(TSkalor& s) {
    return int32_t{s.DeviceMetrics[Byte]};
}

Value Description(TSkalor& s) {
    std::string bytes(s.DeviceMetrics.begin() + 6, s.DeviceMetrics.end());
    // Cuts the zero padding at the end. If the bytes are all zero, the search returns npos, npos +
    // 1 is 0, and the text becomes empty.
    bytes.erase(bytes.find_last_not_of('\0') + 1);
    return platform::FromAnsi(bytes);
}

// The client's 0 is held as 256, and this pair converts both ways; 1..255 pass unchanged.
Value GetTimeOut(TSkalor& s) { return int32_t{s.TimeOut == 256 ? 0 : s.TimeOut}; }
void PutTimeOut(TSkalor& s, const Value& v) {
    const int32_t x = std::get<int32_t>(v);
    if (x < 0 || x > 255) return s.RefusePut();
    s.TimeOut = x == 0 ? 256 : static_cast<uint16_t>(x);
}

void PutPassword2(TSkalor& s, const Value& v) {
    const auto& text = std::get<std::u16string>(v);
    // Exactly four characters are taken, because RunCommand puts this text into the frame without
    // padding it.
    if (text.size() != 4) return s.RefusePut();
    s.Password2 = text;
}

Value Trace(const std::string& s) { return platform::FromAnsi(s); }

// A nullptr getter makes a property write-only, as for NewPassword and Password2. The ranges given
// to PutLong matter to the frames: PortNumber is sent as one byte, and passwords must fit four
// digits.
const MemberBinding kRows[] = {
    Method(9, Call<&TSkalor::Connect>),
    Method(108, Call<&TSkalor::Disconnect>),
    Method(1, Call<&TSkalor::GetDeviceMetrics>),
    Prop(4, MetricsByte<0>),
    Prop(5, MetricsByte<1>),
    Prop(2, MetricsByte<2>),
    Prop(3, MetricsByte<3>),
    Prop(6, MetricsByte<4>),
    Prop(7, MetricsByte<5>),
    Prop(8, Description),
    Prop(10, Long<&TSkalor::BaudRate>, PutLong<&TSkalor::BaudRate, 0, 6>),
    Prop(13, Long<&TSkalor::ComNumber>, PutLong<&TSkalor::ComNumber, 1, 255>),
    Prop(12, GetTimeOut, PutTimeOut),
    Prop(11, Long<&TSkalor::PortNumber>, PutLong<&TSkalor::PortNumber, 0, 255>),
    Method(14, Call<&TSkalor::GetExchangeParam>),
    Method(15, Call<&TSkalor::SetExchangeParam>),
    Prop(16, Long<&TSkalor::Password>, PutLong<&TSkalor::Password, 0, 9999>),
    Prop(68, nullptr, PutLong<&TSkalor::NewPassword, 0, 9999>),
    Method(69, Call<&TSkalor::SetPassword>),
    Prop(372, nullptr, PutPassword2),
    Prop(93, Long<&TSkalor::ResultCode>),
    Prop(111, [](TSkalor& s) { return Trace(s.Input); }),
    Prop(110, [](TSkalor& s) { return Trace(s.Output); }),
    Prop(200, Flag<&TSkalor::Connected>),
};

}  // namespace

std::span<const MemberBinding> ConnectionBindings() { return kRows; }

}  // namespace skalor::bind
