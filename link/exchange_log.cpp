#include "link/exchange_log.h"

namespace skalor {

bool ExchangeLog::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

void ExchangeLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void ExchangeLog::Write(const std::string& bytes) {
    if (!file_ || bytes.empty()) return;
    // Flushed at once, so that a crash of the host keeps the exchange that led to it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) std::fflush(file_);
}

}  // namespace skalor
