/*
 * Runs a serial port and its exchange log as a pair: OpenPort closes what was open, then opens the
 * log (when logging is on) and after it the port, and ClosePort ends both. ReadBytes and
 * WriteBytes refuse a closed port, turn the outcome kinds of the platform device into true or
 * false, and leave the details to the log. A write that fails while waiting goes back through
 * OpenPort, so port and log start anew. Port number, speed index and timeout are read at OpenPort,
 * so a later setter call counts from the next opening.
 */
#include "link/comm_exchange.h"

#include <algorithm>

#include "link/registry_keys.h"
#include "link/trace.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"
#include "platform/system_info.h"

namespace skalor {
namespace {

constexpr char kLogFile[] = "Skalor.log";
const std::string kEol = "\n\r";  // the log's own line end, LF then CR

// The log's fixed texts, in Windows-1251, converted once.
struct Texts {
    std::string openError = platform::ToCp1251(u"  Неизвестная ошибка при открытии порта:");
    std::string com = platform::ToCp1251(u"  Com");
    std::string missing = platform::ToCp1251(u" отсутствует в системе");
    std::string held = platform::ToCp1251(u"открыт другим приложением");
    std::string opened = platform::ToCp1251(u"  Открыт Com");
    std::string atSpeed = platform::ToCp1251(u" на скорости ");
    std::string closing = platform::ToCp1251(u"  Закрываем Сом-порт");
    std::string callGetOverlapped = platform::ToCp1251(u"  Вызов GetOverlappedResult...");
    std::string completed = platform::ToCp1251(u"  завершен");
    std::string result = platform::ToCp1251(u"  Результат:");
    std::string notOpen = platform::ToCp1251(u"  Сом не открыт");
    std::string receiveError = platform::ToCp1251(u"  Ошибка приема: ");
    std::string timeout = platform::ToCp1251(u"  Таймаут");
    std::string received = platform::ToCp1251(u"  Приняли ");
    std::string leftover = platform::ToCp1251(u"  В коме что-то оставалось");
    std::string readError = platform::ToCp1251(u"  Ошибка чтения:");
    std::string sending = platform::ToCp1251(u"  Передаем ");
    std::string callWriteFile = platform::ToCp1251(u"  Вызов WriteFile...");
    std::string callWait = platform::ToCp1251(u"  Вызов WaitForSingleObject...");
    std::string failed = platform::ToCp1251(u"  провален");
    std::string cancelled = platform::ToCp1251(u"  отменили");
};

// Built at the first call, which comes even with logging off: callers evaluate T() for the
// arguments before Log can test logOn_.
const Texts& T() {
    static const Texts texts;
    return texts;
}

// Bytes to trace; made into text only when the log is written.
struct Hex {
    // A reference, not a copy, so the bytes must outlive the Log call that takes this piece.
    const std::string& bytes;
};
void Append(std::string& line, const std::string& text) { line += text; }
void Append(std::string& line, const Hex& hex) { line += TraceBytes(hex.bytes); }

}  // namespace

TCommExchange::TCommExchange() : port_(platform::CreateSerialDevice()) {
    auto key = platform::CurrentSettingsStore().Open(kParamKey, false);
    uint32_t value = 0;
    // A missing key or a failed read leaves logOn_ at its default, false.
    if (key && key->ReadDword(u"LogOn", value) == platform::ReadStatus::Ok) logOn_ = value != 0;
}

TCommExchange::~TCommExchange() {
    ClosePort();
    if (auto key = platform::CurrentSettingsStore().Open(kParamKey, true)) key->WriteDword(u"LogOn", logOn_ ? 1 : 0);
}

// The text is made only when it is written: the exchange itself must not pay for the log.
template <typename... Pieces>
void TCommExchange::Log(const Pieces&... pieces) {
    // Both tests are needed: logOn_ may be set while the log is closed, either before OpenPort or
    // because the file could not be opened.
    if (!logOn_ || !log_.IsOpen()) return;
    std::string line;
    (Append(line, pieces), ...);
    // The pieces go out joined in one Write, so the file is flushed once for each Log call.
    log_.Write(line);
}

void TCommExchange::WriteLog(const std::string& text) {
    if (logOn_ && log_.IsOpen()) log_.Write(text);
}

int32_t TCommExchange::OpenPort() {
    ClosePort();
    // Opened before the port is tried, so that a failed opening is logged too. The log then stays
    // open until the next ClosePort.
    if (logOn_) log_.Open(kLogFile);

    const std::string number = std::to_string(comNumber_);
    auto otherError = [&](const std::string& errorText) {
        Log(T().openError, kEol);
        Log(errorText, kEol);
        return -1;
    };
    // An index outside the speed table must never reach it.
    if (baudRate_ < 0 || baudRate_ > 6) return otherError(platform::SystemErrorText(platform::InvalidParameterError()));

    platform::SerialOpenResult opened = port_->Open(comNumber_);
    switch (opened.kind) {
    case platform::SerialOpenResult::Ok:
        break;
    case platform::SerialOpenResult::NotFound:
        Log(T().com, number, T().missing, kEol);
        return -3;
    case platform::SerialOpenResult::AccessDenied:
        Log(T().com, number, T().held, kEol);
        return -2;
    default:
        return otherError(opened.errorText);
    }

    // With timeout_ at 0 this gives 256, and the port gets {256, 256, 100, 256, 100}.
    const uint32_t t = EffectiveTimeout();
    platform::SerialTimeouts timeouts{t, t, 100, t, 100};
    std::string ignored;
    port_->Configure(kBaudRates[baudRate_], timeouts, &ignored);
    Log(T().opened, number, T().atSpeed, std::to_string(baudRate_), kEol);
    return 0;
}

int32_t TCommExchange::ClosePort() {
    // The port goes first and the log last, so the closing text still reaches the file.
    port_->Close();
    if (logOn_ && log_.IsOpen()) {
        Log(T().closing, kEol);
        log_.Close();
    }
    return 0;
}

// Logs a read that went pending; false when its completion failed.
bool TCommExchange::LogPendingRead(const platform::SerialReadResult& read) {
    Log(T().callGetOverlapped);
    Log(T().completed, kEol);
    if (read.kind == platform::SerialReadResult::PendingFailed) {
        Log(T().result, read.errorText, kEol);
        return false;
    }
    return true;
}

bool TCommExchange::ReadBytes(std::string& bytes, size_t count, uint32_t readConstant) {
    if (!port_->IsOpen()) {
        Log(T().notOpen, kEol);
        return false;
    }
    // Set anew for each read, so the constant of an earlier call does not carry over.
    port_->SetReadConstant(readConstant);
    platform::SerialReadResult read = port_->Read(count);
    switch (read.kind) {
    case platform::SerialReadResult::FailedAtOnce:
        Log(T().receiveError, read.errorText, kEol);
        return false;
    case platform::SerialReadResult::PendingDone:
    case platform::SerialReadResult::PendingFailed:
        if (!LogPendingRead(read)) return false;
        break;
    case platform::SerialReadResult::Done:
        break;
    }
    // A short read counts as a timeout even when the device reports success: with 5 bytes asked
    // for and 3 received, the 3 are dropped and the caller's string stays untouched.
    if (read.data.size() < count) {
        Log(T().timeout, kEol);
        return false;
    }
    read.data.resize(count);
    Log(T().received, Hex{read.data}, kEol);
    bytes = std::move(read.data);
    return true;
}

bool TCommExchange::WriteBytes(const std::string& bytes) {
    if (!port_->IsOpen()) {
        Log(T().notOpen, kEol);
        return false;
    }
    port_->PurgeInput();

    // Whatever came in meanwhile is stale: read it and throw it away.
    if (size_t queued = port_->QueuedInput()) {
        platform::SerialReadResult stale = port_->Read(std::min<size_t>(queued, 256));
        // A stale read that finishes at once leaves no trace. One that fails at once is logged and
        // the sending goes on, but one that fails after going pending ends the call before
        // anything is sent.
        if (stale.kind != platform::SerialReadResult::Done) {
            Log(T().leftover);
            if (stale.kind == platform::SerialReadResult::FailedAtOnce)
                Log(T().readError, stale.errorText, kEol);
            else if (!LogPendingRead(stale))
                return false;
        }
    }

    Log(T().sending, Hex{bytes}, kEol);
    Log(T().callWriteFile);
    // The limit grows with the length: 10 bytes give 10 * 100 + 200 = 1200.
    platform::SerialWriteResult written = port_->Write(bytes, uint32_t(bytes.size()) * 100 + 200);
    if (written.kind == platform::SerialWriteResult::Done) return true;

    Log(T().completed, kEol);
    Log(T().result, written.errorText, kEol);
    // Failed means there was no wait to report. The kinds that remain describe how the wait for
    // the write ended.
    if (written.kind == platform::SerialWriteResult::Failed) return false;

    Log(T().callWait);
    std::string reason;
    // Only WaitDone is a success. The other cases just choose the reason text and share the
    // reopening below.
    switch (written.kind) {
    case platform::SerialWriteResult::WaitDone:
        Log(T().completed, kEol);
        return true;
    case platform::SerialWriteResult::WaitFailed:
        reason = written.waitErrorText;
        break;
    case platform::SerialWriteResult::WaitAbandoned:
        reason = " WAIT_ABANDONED";
        break;
    case platform::SerialWriteResult::WaitTimeout:
        reason = " WAIT_TIMEOUT";
        break;
    default:
        reason = " UNKNOWN";
        break;
    }
    Log(T().failed, kEol);
    Log(T().result, reason, kEol);
    // The backend has cancelled the write and seen it complete; start again on a fresh handle.
    OpenPort();
    Log(T().cancelled, kEol);
    return false;
}

}  // namespace skalor
