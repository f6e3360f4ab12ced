// What the simulated scale keeps beside its status record for printing, its PLU handling switches, the
// advertising line, the pictures, the currency symbols and the image. Texts are device bytes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace skalor::sim {

struct PrintState {
    using Bytes = std::vector<uint8_t>;

    // What was printed, and what the device did on request.
    uint32_t labels = 0;
    uint32_t copies = 0;
    uint32_t testLabels = 0;
    uint32_t feeds = 0;
    uint32_t reports = 0;
    uint16_t lastReport = 0;
    uint32_t images = 0;
    uint32_t restores = 0;
    uint32_t urgentMessages = 0;

    // Print settings, in the device's own scale (the offset as the device counts it).
    uint8_t printOffset = 4;
    uint8_t brightness = 5;
    uint8_t underwinder = 0;
    uint8_t turnPrint = 0;

    // The PLU handling switches as the device holds them (free price inverted: 0 means on).
    uint8_t changePluPrice = 0;
    uint8_t writingPlu = 0;
    uint8_t resetPluAfterPrint = 0;
    uint8_t recordKeeping = 0;
    uint8_t freePrice = 0;
    uint8_t printOnPluSelection = 0;
    uint8_t useGroupCodeAs = 0;
    uint8_t resetPluByTimer = 0;

    Bytes labelTitle = Bytes(28);
    Bytes totalLabelTitle = Bytes(28);
    std::map<uint8_t, Bytes> shopNames;  // 28 bytes a line
    Bytes reclame = Bytes(22);
    Bytes urgentMessage = Bytes(22);

    struct Picture {
        uint8_t width = 0;
        uint8_t length = 0;
        uint8_t x = 0;
        uint8_t y = 0;
        std::map<uint8_t, Bytes> lines;  // 100 bytes a line
    };
    std::array<Picture, 4> pictures{};
    std::map<uint8_t, Bytes> displaySymbols;
    std::map<uint8_t, Bytes> printSymbols;
    Bytes imageParams;  // 201 bytes once set
    Bytes image;        // the last one printed
};

}  // namespace skalor::sim
