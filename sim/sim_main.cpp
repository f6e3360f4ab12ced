// skalor-sim: the simulated scale on a pseudo-terminal and on UDP, for the demo and for the driver under wine.
// Prints the slave path on one line and "udp ADDR:PORT" on the next when UDP runs, serves until SIGINT or
// SIGTERM, then cleans up. Both sides share one device model.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/hex.h"
#include "sim/sale_options.h"
#include "sim/serial_sim.h"
#include "sim/udp_sim.h"

namespace {

using skalor::sim::Bytes;

// Bad options exit with 2, an exception caught in main with 1, and a normal stop or --help with 0.
constexpr int kExitBadOptions = 2;

// Goes to stdout for --help and to stderr behind the message of a bad option. The defaults quoted
// here are plain text, so a changed default has to be changed here as well.
const char kUsage[] =
    "usage: skalor-sim [options]\n"
    "  --link PATH              make PATH a symbolic link to the slave (removed at the end)\n"
    "  --silent                 answer nothing at all\n"
    "  --delay MS               wait MS ms before every answer frame\n"
    "  --bad-lrc N              send the next N answers with a wrong check byte\n"
    "  --older-answer HEX       an answer never collected (L, command, error, data), e.g. 021300\n"
    "  --garbage N              answer the next N ENQs with 0x55\n"
    "  --refuse N               refuse the next N good frames with NAK\n"
    "  --gap MS                 longest pause inside a frame (default 500)\n"
    "  --type T --subtype S     device type and subtype reported by 0xFC\n"
    "  --model N                device model reported by 0xFC (2: the newer model: the long label layout,\n"
    "                           blocks of 50 PLUs)\n"
    "  --firmware XY            the two firmware version digits of the status (default 31; below 3 and\n"
    "                           not model 2: the older 48-byte label layout)\n"
    "  --error CMD=CODE         answer command CMD (hex) with error CODE (decimal), no data\n"
    "  --error-with-data CMD=CODE  the same, with the normal answer data\n"
    "  --password NNNN          administrator password (default 0061)\n"
    "  --operator-password XXXX operator password (default 8593)\n"
    "  --line-rate BAUD         every byte takes as long as 10 bits at BAUD, both ways (a real RS-232 line)\n"
    "  --clear-polls N          after ClearGoodsDB or ClearCash stay busy for N GetMode polls\n"
    "                           (4294967295: for good)\n"
    "  --clear-fails            report the failure bit when a clear is over\n"
    "  --refuse-plu N=CODE      refuse the PLU record numbered N with error CODE (decimal), alone or in a block\n"
    "  --print-delay MS         answer the print commands and RestoreParam MS ms late (serial and UDP)\n"
    "  --record                 print every byte on the line (and every datagram) to stderr at the end\n"
    "  --no-serial              no pseudo-terminal (needs --udp); the serial knobs above are refused\n"
    "The sale (the weight, tare, price, cost, PLU, goods type and summator live in the status record):\n"
    "  --status OFFSET=HEX      status record bytes from OFFSET (0..71, decimal) on, e.g. 30=00 or 38=E803\n"
    "  --serial-number N        the serial number GetSerialNumber reports (0..65535)\n"
    "  --transaction HEX        a sale in the transaction log (33 bytes as GetTransaction sends them);\n"
    "                           numbered from 1 in the order given, AddSummator logs more\n"
    "  --unstable               the weight never settles: display data with error 152, no zero, tare or sum\n"
    "UDP (the device side on a loopback address; prints \"udp ADDR:PORT\"):\n"
    "  --udp PORT               serve UDP on PORT (0: any free port)\n"
    "  --udp-addr ADDR          the address to bind (default 127.0.0.1)\n"
    "  --udp-network            allow an address outside 127.0.0.0/8 (0.0.0.0 too)\n"
    "  --udp-broadcast PORT     a broadcast listener on PORT (0: any; prints \"udp-broadcast ADDR:PORT\")\n"
    "  --udp-broadcast-addr ADDR  the listener's address (default the --udp-addr)\n"
    "  --udp-busy N             busy from the next request for N requests: they get 15, the first one's\n"
    "                           answer comes late (03 ...) on ENQ afterwards\n"
    "  --udp-busy-ms MS         the same, busy for MS ms from the next request\n"
    "  --udp-late-answer HEX    an answer never collected (L, command, error, data), sent 03 ... on ENQ\n"
    "  --udp-held-by HOST:PORT  held by that client from the start: every other gets the busy datagram\n"
    "  --udp-holder-time MS     a hold ends MS ms after the holder's last datagram (0: never held);\n"
    "                           by default the first client holds the device for good\n"
    "  --udp-silent             answer nothing at all\n"
    "  --udp-from-port          every reply from another port of the same address\n"
    "  --udp-from-addr ADDR     every reply from ADDR (same port if free)\n"
    "  --udp-oversize           a datagram over 255 bytes before every answer\n"
    "  --udp-duplicate          every answer twice\n"
    "  --udp-malformed          every answer with an L that does not match its length\n"
    "  --udp-delay MS           wait MS ms before every reply\n";

// Everything the command line asks for, gathered before any device exists. For gap, firmware, the
// passwords and the like, an empty optional means that the setter is not called and the device
// keeps its own default. Plain counts and switches such as delay and silent are passed on even
// when the option was not given, so their defaults here are the ones that take effect.
struct Options {
    std::string link;
    bool silent = false;
    uint32_t delay = 0;
    uint32_t badLrc = 0;
    std::optional<Bytes> olderAnswer;
    uint32_t garbage = 0;
    uint32_t refuse = 0;
    std::optional<uint32_t> gap;
    std::optional<uint8_t> type;
    std::optional<uint8_t> subtype;
    std::optional<uint8_t> model;
    std::optional<std::string> firmware;
    struct Error {
        uint8_t command;
        uint8_t code;
        bool withData;
    };
    // Grows with every --error and --error-with-data; ConfigureModel applies the entries in the
    // order given.
    std::vector<Error> errors;
    std::optional<std::string> password;
    std::optional<std::string> operatorPassword;
    bool record = false;
    skalor::sim::SaleOptions sale;
    uint32_t lineRate = 0;
    uint32_t clearPolls = 0;
    bool clearFails = false;
    // Holds a single PLU number with its error code, so a repeated --refuse-plu replaces the
    // earlier one.
    std::optional<std::pair<uint16_t, uint8_t>> refusedPlu;
    uint32_t printDelay = 0;

    bool serial = true;
    std::string serialKnob;  // the first serial-only option given, refused with --no-serial
    struct Udp {
        // Having a value here is what turns UDP on. 0 is a valid port that asks for any free one,
        // so it cannot stand for "not given".
        std::optional<uint16_t> port;
        std::string firstKnob;  // refused without --udp
        skalor::sim::UdpSimOptions sim;
        std::optional<uint32_t> busyRequests;
        std::optional<uint32_t> busyMs;
        std::optional<Bytes> lateAnswer;
        std::optional<skalor::sim::Endpoint> heldBy;
        std::optional<uint32_t> holderTime;
        bool silent = false;
        bool fromPort = false;
        // Set together with sim.otherAddress by --udp-from-addr. That option takes a value, so it
        // has no row in kUdpFlags.
        bool fromAddress = false;
        bool oversize = false;
        bool duplicate = false;
        bool malformed = false;
        uint32_t delay = 0;
    } udp;
};

// ParseOptions looks each accepted option up here to remember the first one for the --no-serial
// check. A new option that only ConfigureSerial uses belongs in this list, or --no-serial would
// accept it and it would have no effect.
const char* const kSerialOnly[] = {"--link", "--silent", "--delay", "--bad-lrc", "--older-answer",
                                   "--garbage", "--refuse", "--gap", "--line-rate"};

bool IsSerialOnly(const std::string& arg) {
    for (const char* name : kSerialOnly) {
        if (arg == name) return true;
    }
    return false;
}

// Converts the whole text or nothing. A leading sign is refused because strtoul accepts one and
// would turn "-1" into the largest unsigned long; empty text is refused because strtoul reports 0
// for it.
std::optional<unsigned long> ParseNumber(const std::string& text, int base, unsigned long max) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    // errno reports a number too big for unsigned long, a character left at end reports trailing
    // text such as "12x", and max itself is still allowed.
    if (errno != 0 || *end != '\0' || value > max) return std::nullopt;
    return value;
}

// Splits CMD=CODE at the first equals sign. "0xFC=21" loses its prefix, so FC is read as hex 252
// and 21 as decimal 21; "FC=300" fails because the code must fit in a byte.
std::optional<Options::Error> ParseError(const std::string& text, bool withData) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string cmd = text.substr(0, eq);
    if (cmd.size() > 2 && cmd[0] == '0' && (cmd[1] == 'x' || cmd[1] == 'X')) cmd = cmd.substr(2);
    const auto command = ParseNumber(cmd, 16, 255);
    const auto code = ParseNumber(text.substr(eq + 1), 10, 255);
    if (!command || !code) return std::nullopt;
    return Options::Error{static_cast<uint8_t>(*command), static_cast<uint8_t>(*code), withData};
}

// Returns false so that a parser can report and give up in one statement; main then exits with
// kExitBadOptions.
bool BadOption(const std::string& message) {
    std::fprintf(stderr, "skalor-sim: %s\n%s", message.c_str(), kUsage);
    return false;
}

struct UdpFlag {
    const char* name;
    // Points at the switch in Options::Udp that the option turns on, so one lookup and one
    // assignment serve every row of the table.
    bool Options::Udp::*member;
};
// Switches without a value. ParseUdpOption searches this table last, so a new switch of this kind
// needs a bool in Options::Udp, a row here and a call in ConfigureUdp, but no new branch in the
// parser.
const UdpFlag kUdpFlags[] = {
    {"--udp-silent", &Options::Udp::silent},       {"--udp-from-port", &Options::Udp::fromPort},
    {"--udp-oversize", &Options::Udp::oversize},   {"--udp-duplicate", &Options::Udp::duplicate},
    {"--udp-malformed", &Options::Udp::malformed},
};

// Handles one argument that starts with --udp. value is the lambda of ParseOptions that steps to
// the next argument, so taking a value here also moves the caller's loop on. A false result means
// the message has already been printed.
template <typename Value>
bool ParseUdpOption(const std::string& arg, Value& value, Options::Udp& u) {
    std::string v;
    auto number = [&](unsigned long max) -> std::optional<unsigned long> {
        if (!value(v)) return std::nullopt;
        return ParseNumber(v, 10, max);
    };
    auto address = [&]() -> std::optional<uint32_t> {
        if (!value(v)) return std::nullopt;
        return skalor::sim::ParseIpv4(v);
    };
    // Remembered before the option is even recognised. ParseOptions uses it after the loop to
    // refuse UDP settings without --udp, so --udp itself may come after the options that depend on
    // it.
    if (arg != "--udp" && u.firstKnob.empty()) u.firstKnob = arg;
    if (arg == "--udp" || arg == "--udp-broadcast") {
        const auto n = number(65535);
        if (!n) return BadOption(arg + " needs a port 0..65535");
        (arg == "--udp" ? u.port : u.sim.broadcastPort) = static_cast<uint16_t>(*n);
    } else if (arg == "--udp-addr" || arg == "--udp-broadcast-addr" || arg == "--udp-from-addr") {
        const auto a = address();
        if (!a) return BadOption(arg + " needs a dotted IPv4 address");
        if (arg == "--udp-addr") u.sim.address = *a;
        else if (arg == "--udp-broadcast-addr") u.sim.broadcastAddress = *a;
        else {
            u.sim.otherAddress = *a;
            u.fromAddress = true;
        }
    } else if (arg == "--udp-busy" || arg == "--udp-busy-ms" || arg == "--udp-holder-time" ||
               arg == "--udp-delay") {
        // All four share the full 32-bit range, and the limit is checked here, so the cast below
        // loses nothing.
        const auto n = number(UINT32_MAX);
        if (!n) return BadOption(arg + " needs a number");
        const auto n32 = static_cast<uint32_t>(*n);
        if (arg == "--udp-busy") u.busyRequests = n32;
        else if (arg == "--udp-busy-ms") u.busyMs = n32;
        else if (arg == "--udp-holder-time") u.holderTime = n32;
        else u.delay = n32;
    } else if (arg == "--udp-late-answer") {
        if (!value(v)) return BadOption(arg + " needs hex bytes");
        u.lateAnswer = skalor::sim::ParseHex(v);
        // Both a failed conversion and an empty byte list are refused, so a stored late answer has
        // at least one byte.
        if (!u.lateAnswer || u.lateAnswer->empty()) return BadOption(arg + " needs hex bytes");
    } else if (arg == "--udp-held-by") {
        // The assignment inside the condition stores the endpoint and tests it at once. Without a
        // value the || stops before ParseEndpoint is called.
        if (!value(v) || !(u.heldBy = skalor::sim::ParseEndpoint(v))) return BadOption(arg + " needs HOST:PORT");
    } else if (arg == "--udp-network") {
        u.sim.allowNetwork = true;
    } else {
        // Reached by every --udp name not matched above, so a misspelt one such as --udp-quiet is
        // reported here as unknown.
        const auto flag = std::find_if(std::begin(kUdpFlags), std::end(kUdpFlags),
                                       [&](const UdpFlag& f) { return arg == f.name; });
        if (flag == std::end(kUdpFlags)) return BadOption("unknown option " + arg);
        u.*flag->member = true;
    }
    return true;
}

// Reads the arguments from left to right and then checks the combinations. Rules that involve two
// options wait until after the loop, so the order on the command line does not matter to them. On
// false, o may be partly filled and must not be used.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value, so the loop does not read it as an option. At the end of the
        // line it returns false and leaves out unchanged.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        std::string saleError;
        auto number = [&](unsigned long max) -> std::optional<unsigned long> {
            // A missing value and a malformed one both come back empty, so the caller needs one
            // message for the two.
            if (!value(v)) return std::nullopt;
            return ParseNumber(v, 10, max);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // Leaves right away: arguments after --help are not looked at, and no device has been
            // created yet.
            std::exit(0);
        } else if (arg == "--link") {
            if (!value(o.link) || o.link.empty()) return BadOption("--link needs a path");
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--record") {
            o.record = true;
        } else if (arg == "--delay" || arg == "--bad-lrc" || arg == "--garbage" || arg == "--refuse" ||
                   arg == "--gap") {
            const auto n = number(UINT32_MAX);
            if (!n) return BadOption(arg + " needs a number");
            const auto n32 = static_cast<uint32_t>(*n);
            if (arg == "--delay") o.delay = n32;
            else if (arg == "--bad-lrc") o.badLrc = n32;
            else if (arg == "--garbage") o.garbage = n32;
            else if (arg == "--refuse") o.refuse = n32;
            else o.gap = n32;
        } else if (arg == "--print-delay") {
            const auto n = number(UINT32_MAX);
            if (!n) return BadOption(arg + " needs a number");
            o.printDelay = static_cast<uint32_t>(*n);
        } else if (arg == "--type" || arg == "--subtype") {
            const auto n = number(255);
            if (!n) return BadOption(arg + " needs a number 0..255");
            (arg == "--type" ? o.type : o.subtype) = static_cast<uint8_t>(*n);
        } else if (arg == "--model") {
            const auto n = number(255);
            if (!n) return BadOption("--model needs a number 0..255");
            o.model = static_cast<uint8_t>(*n);
        } else if (arg == "--firmware") {
            // ConfigureModel indexes both characters, so the length has to be exactly two: "25" is
            // passed on as '2' and '5'.
            if (!value(v) || v.size() != 2) return BadOption("--firmware needs two version characters, e.g. 25");
            o.firmware = v;
        } else if (arg == "--older-answer") {
            if (!value(v)) return BadOption("--older-answer needs hex bytes");
            o.olderAnswer = skalor::sim::ParseHex(v);
            if (!o.olderAnswer || o.olderAnswer->empty()) return BadOption("--older-answer needs hex bytes");
        } else if (arg == "--error" || arg == "--error-with-data") {
            if (!value(v)) return BadOption(arg + " needs CMD=CODE");
            const auto e = ParseError(v, arg == "--error-with-data");
            if (!e) return BadOption(arg + " needs CMD=CODE (command in hex, code in decimal)");
            o.errors.push_back(*e);
        } else if (arg == "--password" || arg == "--operator-password") {
            if (!value(v) || v.size() != 4) return BadOption(arg + " needs exactly 4 characters");
            (arg == "--password" ? o.password : o.operatorPassword) = v;
        } else if (const auto sale = skalor::sim::ParseSaleOption(arg, value, o.sale, saleError);
                   sale != skalor::sim::OptionParse::NotThisGroup) {
            // An argument not matched so far has been offered to ParseSaleOption in the condition
            // above. The branches below see only those it declined, which it does without taking a
            // value.
            if (sale == skalor::sim::OptionParse::Bad) return BadOption(saleError);
        } else if (arg == "--line-rate" || arg == "--clear-polls") {
            const auto n = number(UINT32_MAX);
            // Zero is refused for --line-rate alone, because SerialSim reads a rate of 0 as no
            // limit. --clear-polls accepts it.
            if (!n || (arg == "--line-rate" && *n == 0)) return BadOption(arg + " needs a positive number");
            (arg == "--line-rate" ? o.lineRate : o.clearPolls) = static_cast<uint32_t>(*n);
        } else if (arg == "--clear-fails") {
            o.clearFails = true;
        } else if (arg == "--refuse-plu") {
            // A missing value is treated like a missing equals sign, so both optionals below stay
            // empty and a single check catches it. "12=21" gives PLU 12 and error 21.
            const size_t eq = value(v) ? v.find('=') : std::string::npos;
            const auto number = eq == std::string::npos ? std::nullopt : ParseNumber(v.substr(0, eq), 10, 65535);
            const auto code = eq == std::string::npos ? std::nullopt : ParseNumber(v.substr(eq + 1), 10, 255);
            if (!number || !code) return BadOption("--refuse-plu needs N=CODE");
            // The outer braces build the optional and the inner ones the pair.
            o.refusedPlu = {{static_cast<uint16_t>(*number), static_cast<uint8_t>(*code)}};
        } else if (arg == "--no-serial") {
            o.serial = false;
        } else if (arg.rfind("--udp", 0) == 0) {
            // Matches by prefix, so a name starting with --udp goes to ParseUdpOption even if it
            // is unknown. That function prints its own message on failure, so nothing is added
            // here.
            if (!ParseUdpOption(arg, value, o.udp)) return false;
        } else {
            return BadOption("unknown option " + arg);
        }
        // Runs only after the option was accepted, since every failure above returns. Keeping the
        // first name lets the error after the loop point at a concrete option.
        if (IsSerialOnly(arg) && o.serialKnob.empty()) o.serialKnob = arg;
    }
    // ConfigureModel tests only type and then reads subtype as well, so a type alone would
    // dereference an empty optional.
    if (o.type.has_value() != o.subtype.has_value()) return BadOption("--type and --subtype go together");
    if (!o.serial && !o.serialKnob.empty()) {
        return BadOption(o.serialKnob + " is a serial option: not with --no-serial");
    }
    if (!o.udp.port && !o.udp.firstKnob.empty()) return BadOption(o.udp.firstKnob + " needs --udp PORT");
    // Without a pseudo-terminal and without UDP there would be nothing to serve.
    if (!o.serial && !o.udp.port) return BadOption("--no-serial needs --udp PORT");
    if (o.udp.busyRequests && o.udp.busyMs) return BadOption("--udp-busy and --udp-busy-ms exclude each other");
    const auto& u = o.udp.sim;
    // The plain address is wrapped in an optional so that all three can share the loop; a
    // broadcast or reply address that was not given is skipped. Checking here, after the parsing,
    // lets --udp-network stand anywhere on the line.
    for (const std::optional<uint32_t> a : {std::optional(u.address), u.broadcastAddress, u.otherAddress}) {
        if (a && !u.allowNetwork && !skalor::sim::IsLoopback(*a)) {
            return BadOption(skalor::sim::Ipv4Text(*a) + " is outside 127.0.0.0/8: give --udp-network too");
        }
    }
    return true;
}

// Transfers the model options before either side starts serving. Serial and UDP work on the same
// model, so these settings are not repeated in ConfigureSerial or ConfigureUdp.
void ConfigureModel(skalor::sim::DeviceModel& model, const Options& o) {
    if (o.type) model.SetDeviceType(*o.type, *o.subtype);
    for (const auto& e : o.errors) model.SetForcedError(e.command, e.code, e.withData);
    if (o.model) {
        // Reads the metrics, changes one field and writes them back, so the others keep their
        // values.
        auto metrics = model.Metrics();
        metrics.model = *o.model;
        model.SetMetrics(metrics);
    }
    if (o.firmware) model.SetVersion((*o.firmware)[0], (*o.firmware)[1]);
    if (o.password) model.SetAdminPassword(*o.password);
    if (o.operatorPassword) model.SetOperatorPassword(*o.operatorPassword);
    ApplySaleOptions(model, o.sale);
    // The three settings are made in one WithGoods call. They are written even when no option was
    // given: 0 polls, no failure and no refused PLU.
    model.WithGoods([&](skalor::sim::GoodsStore& goods) {
        goods.clearPolls = o.clearPolls;
        goods.clearFails = o.clearFails;
        goods.refusedPlu = o.refusedPlu;
    });
    model.SetPrintDelayMs(o.printDelay);
}

// Called before Start. SetLineRate also signals the wake-up descriptor, which at this point only
// makes the first wait of the serving thread return at once.
void ConfigureSerial(skalor::sim::SerialSim& serial, const Options& o) {
    serial.SetLineRate(o.lineRate);
    skalor::sim::SerialDeviceSide& device = serial.Device();
    device.SetSilent(o.silent);
    device.SetAnswerDelayMs(o.delay);
    device.SetBadLrcCount(o.badLrc);
    // Without the option held_ stays empty, so the first ENQ is answered with NAK unless garbage
    // was asked for.
    if (o.olderAnswer) device.SetOlderAnswer(*o.olderAnswer);
    device.SetGarbageCount(o.garbage);
    device.SetRefuseCount(o.refuse);
    // Skipped when not given, which keeps the 500 ms set in SerialDeviceSide.
    if (o.gap) device.SetFrameGapMs(*o.gap);
}

// Called between construction and Start of the UDP side. The optional settings are left alone when
// not given, while the switches and the delay are always written.
void ConfigureUdp(skalor::sim::UdpDeviceSide& device, const Options::Udp& u) {
    if (u.busyRequests) device.SetBusyRequests(*u.busyRequests);
    if (u.busyMs) device.SetBusyMs(*u.busyMs);
    if (u.lateAnswer) device.SetLateAnswer(*u.lateAnswer);
    if (u.holderTime) device.SetHolderTimeMs(*u.holderTime);
    if (u.heldBy) device.SetHolder(*u.heldBy, skalor::sim::MonotonicMs());
    device.SetSilent(u.silent);
    device.SetFromOtherPort(u.fromPort);
    device.SetFromOtherAddress(u.fromAddress);
    device.SetOversize(u.oversize);
    device.SetDuplicate(u.duplicate);
    device.SetMalformed(u.malformed);
    device.SetDelayMs(u.delay);
}

}  // namespace

// Parses the options, builds and configures the devices, starts them, prints where to reach them
// and then waits for a stop signal. Configuration comes before Start on both sides, and the
// records are printed only after both have been stopped.
int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return kExitBadOptions;

    // Blocked before the serving thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    // sigwait needs the signals blocked, and threads started later inherit this mask. Left
    // unblocked, a SIGINT could be delivered to one of them and end the process by its default
    // action, skipping the cleanup.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // serial and ownModel are declared before udp, so udp is destroyed first and the model it
        // was built on outlives it, also when an exception unwinds the block.
        std::optional<skalor::sim::SerialSim> serial;
        std::optional<skalor::sim::DeviceModel> ownModel;
        if (options.serial) serial.emplace(options.link);
        // A single model is in use: the one inside SerialSim, or with --no-serial a separate one
        // made here by emplace.
        skalor::sim::DeviceModel& model = serial ? serial->Model() : ownModel.emplace();
        ConfigureModel(model, options);
        std::optional<skalor::sim::UdpSim> udp;
        if (options.udp.port) {
            // Copied across because ParseUdpOption leaves the main port in Options::Udp, where its
            // presence decides whether UDP runs.
            options.udp.sim.port = *options.udp.port;
            udp.emplace(model, options.udp.sim);
            ConfigureUdp(udp->Device(), options.udp);
        }
        if (serial) {
            ConfigureSerial(*serial, options);
            // Started after the knobs are set, so the first byte from the host already meets the
            // requested behaviour.
            serial->Start();
            std::printf("%s\n", serial->SlavePath().c_str());
        }
        if (udp) {
            udp->Start();
            // Prints the bound endpoint and not the requested port, since --udp 0 leaves the
            // choice to the system.
            std::printf("udp %s\n", skalor::sim::EndpointText(udp->Bound()).c_str());
            if (const auto listener = udp->BroadcastBound()) {
                std::printf("udp-broadcast %s\n", skalor::sim::EndpointText(*listener).c_str());
            }
        }
        // Into a pipe stdout is fully buffered; without the flush a script waiting for these lines
        // would see nothing while the process sits in sigwait.
        std::fflush(stdout);

        int signal = 0;
        // Either signal leads to the same shutdown, so the number stored here is not looked at.
        sigwait(&stopSignals, &signal);
        // Stop joins the serial thread, so no bytes are added to its record while it is being
        // printed below.
        if (serial) serial->Stop();
        if (udp) udp->Stop();
        if (options.record) {
            if (serial) std::fputs(serial->Record().ToText().c_str(), stderr);
            if (udp) std::fputs(udp->Record().ToText().c_str(), stderr);
        }
    } catch (const std::exception& e) {
        // Reached for example when SerialSim cannot make the pseudo-terminal or the eventfd. The
        // objects built so far have already been destroyed by the unwinding, which also stops a
        // serial thread that was running.
        std::fprintf(stderr, "skalor-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
