// The serial exchange log "Skalor.log": raw Windows-1251 text appended to a file, best effort.
#pragma once
#include <cstdio>
#include <string>

namespace skalor {

class ExchangeLog {
public:
    ExchangeLog() = default;
    ~ExchangeLog() { Close(); }
    ExchangeLog(const ExchangeLog&) = delete;
    ExchangeLog& operator=(const ExchangeLog&) = delete;

    // Opens for appending, creating the file when missing; an existing log is never truncated.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // Writes the bytes as they are; a failure is swallowed, it never fails an exchange.
    void Write(const std::string& bytes);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace skalor
