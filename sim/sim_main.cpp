// skalor-sim: the simulated scale on a pseudo-terminal, for the demo and for the driver under wine.
// Prints the slave path on one line, serves until SIGINT or SIGTERM, then cleans up.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "sim/hex.h"
#include "sim/serial_sim.h"

namespace {

using skalor::sim::Bytes;

constexpr int kExitBadOptions = 2;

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
    "  --error CMD=CODE         answer command CMD (hex) with error CODE (decimal), no data\n"
    "  --error-with-data CMD=CODE  the same, with the normal answer data\n"
    "  --password NNNN          administrator password (default 0061)\n"
    "  --operator-password XXXX operator password (default 8593)\n"
    "  --record                 print every byte on the line to stderr at the end\n";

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
    struct Error {
        uint8_t command;
        uint8_t code;
        bool withData;
    };
    std::vector<Error> errors;
    std::optional<std::string> password;
    std::optional<std::string> operatorPassword;
    bool record = false;
};

std::optional<unsigned long> ParseNumber(const std::string& text, int base, unsigned long max) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || value > max) return std::nullopt;
    return value;
}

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

bool BadOption(const std::string& message) {
    std::fprintf(stderr, "skalor-sim: %s\n%s", message.c_str(), kUsage);
    return false;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        auto number = [&](unsigned long max) -> std::optional<unsigned long> {
            if (!value(v)) return std::nullopt;
            return ParseNumber(v, 10, max);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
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
        } else if (arg == "--type" || arg == "--subtype") {
            const auto n = number(255);
            if (!n) return BadOption(arg + " needs a number 0..255");
            (arg == "--type" ? o.type : o.subtype) = static_cast<uint8_t>(*n);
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
        } else {
            return BadOption("unknown option " + arg);
        }
    }
    if (o.type.has_value() != o.subtype.has_value()) return BadOption("--type and --subtype go together");
    return true;
}

void Configure(skalor::sim::SerialSim& sim, const Options& o) {
    auto& device = sim.Device();
    auto& model = sim.Model();
    device.SetSilent(o.silent);
    device.SetAnswerDelayMs(o.delay);
    device.SetBadLrcCount(o.badLrc);
    if (o.olderAnswer) device.SetOlderAnswer(*o.olderAnswer);
    device.SetGarbageCount(o.garbage);
    device.SetRefuseCount(o.refuse);
    if (o.gap) device.SetFrameGapMs(*o.gap);
    if (o.type) model.SetDeviceType(*o.type, *o.subtype);
    for (const auto& e : o.errors) model.SetForcedError(e.command, e.code, e.withData);
    if (o.password) model.SetAdminPassword(*o.password);
    if (o.operatorPassword) model.SetOperatorPassword(*o.operatorPassword);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return kExitBadOptions;

    // Blocked before the serving thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        skalor::sim::SerialSim sim(options.link);
        Configure(sim, options);
        sim.Start();
        std::printf("%s\n", sim.SlavePath().c_str());
        std::fflush(stdout);

        int signal = 0;
        sigwait(&stopSignals, &signal);
        sim.Stop();
        if (options.record) std::fputs(sim.Record().ToText().c_str(), stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skalor-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
