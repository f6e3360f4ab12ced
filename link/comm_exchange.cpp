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

std::string Text(const char16_t* text) { return platform::ToCp1251(text); }

}  // namespace

TCommExchange::TCommExchange() : port_(platform::CreateSerialDevice()) {
    auto key = platform::CurrentSettingsStore().Open(kParamKey, false);
    uint32_t value = 0;
    if (key && key->ReadDword(u"LogOn", value) == platform::ReadStatus::Ok) logOn_ = value != 0;
}

TCommExchange::~TCommExchange() {
    ClosePort();
    if (auto key = platform::CurrentSettingsStore().Open(kParamKey, true)) key->WriteDword(u"LogOn", logOn_ ? 1 : 0);
}

void TCommExchange::Log(std::initializer_list<std::string> pieces) {
    if (!logOn_ || !log_.IsOpen()) return;
    std::string line;
    for (const auto& piece : pieces) line += piece;
    log_.Write(line);
}

void TCommExchange::WriteLog(const std::string& text) {
    if (logOn_ && log_.IsOpen()) log_.Write(text);
}

int32_t TCommExchange::OpenPort() {
    ClosePort();
    if (logOn_) log_.Open(kLogFile);

    const std::string number = std::to_string(comNumber_);
    auto otherError = [&](const std::string& errorText) {
        Log({Text(u"  Неизвестная ошибка при открытии порта:"), kEol});
        Log({errorText, kEol});
        return -1;
    };
    // An index outside the speed table must never reach it.
    if (baudRate_ < 0 || baudRate_ > 6) return otherError(platform::SystemErrorText(platform::InvalidParameterError()));

    platform::SerialOpenResult opened = port_->Open(comNumber_);
    switch (opened.kind) {
    case platform::SerialOpenResult::Ok:
        break;
    case platform::SerialOpenResult::NotFound:
        Log({Text(u"  Com"), number, Text(u" отсутствует в системе"), kEol});
        return -3;
    case platform::SerialOpenResult::AccessDenied:
        Log({Text(u"  Com"), number, Text(u"открыт другим приложением"), kEol});
        return -2;
    default:
        return otherError(opened.errorText);
    }

    const uint32_t t = EffectiveTimeout();
    platform::SerialTimeouts timeouts{t, t, 100, t, 100};
    std::string ignored;
    port_->Configure(kBaudRates[baudRate_], timeouts, &ignored);
    Log({Text(u"  Открыт Com"), number, Text(u" на скорости "), std::to_string(baudRate_), kEol});
    return 0;
}

int32_t TCommExchange::ClosePort() {
    port_->Close();
    if (logOn_ && log_.IsOpen()) {
        Log({Text(u"  Закрываем Сом-порт"), kEol});
        log_.Close();
    }
    return 0;
}

// Logs a read that went pending; false when its completion failed.
bool TCommExchange::LogPendingRead(const platform::SerialReadResult& read) {
    Log({Text(u"  Вызов GetOverlappedResult...")});
    Log({Text(u"  завершен"), kEol});
    if (read.kind == platform::SerialReadResult::PendingFailed) {
        Log({Text(u"  Результат:"), read.errorText, kEol});
        return false;
    }
    return true;
}

bool TCommExchange::ReadBytes(std::string& bytes, size_t count, uint32_t readConstant) {
    if (!port_->IsOpen()) {
        Log({Text(u"  Сом не открыт"), kEol});
        return false;
    }
    port_->SetReadConstant(readConstant);
    platform::SerialReadResult read = port_->Read(count);
    switch (read.kind) {
    case platform::SerialReadResult::FailedAtOnce:
        Log({Text(u"  Ошибка приема: "), read.errorText, kEol});
        return false;
    case platform::SerialReadResult::PendingDone:
    case platform::SerialReadResult::PendingFailed:
        if (!LogPendingRead(read)) return false;
        break;
    case platform::SerialReadResult::Done:
        break;
    }
    if (read.data.size() < count) {
        Log({Text(u"  Таймаут"), kEol});
        return false;
    }
    read.data.resize(count);
    Log({Text(u"  Приняли "), TraceBytes(read.data), kEol});
    bytes = std::move(read.data);
    return true;
}

bool TCommExchange::WriteBytes(const std::string& bytes) {
    if (!port_->IsOpen()) {
        Log({Text(u"  Сом не открыт"), kEol});
        return false;
    }
    port_->PurgeInput();

    // Whatever came in meanwhile is stale: read it and throw it away.
    if (size_t queued = port_->QueuedInput()) {
        platform::SerialReadResult stale = port_->Read(std::min<size_t>(queued, 256));
        if (stale.kind != platform::SerialReadResult::Done) {
            Log({Text(u"  В коме что-то оставалось")});
            if (stale.kind == platform::SerialReadResult::FailedAtOnce)
                Log({Text(u"  Ошибка чтения:"), stale.errorText, kEol});
            else if (!LogPendingRead(stale))
                return false;
        }
    }

    Log({Text(u"  Передаем "), TraceBytes(bytes), kEol});
    Log({Text(u"  Вызов WriteFile...")});
    platform::SerialWriteResult written = port_->Write(bytes, uint32_t(bytes.size()) * 100 + 200);
    if (written.kind == platform::SerialWriteResult::Done) return true;

    Log({Text(u"  завершен"), kEol});
    Log({Text(u"  Результат:"), written.errorText, kEol});
    if (written.kind == platform::SerialWriteResult::Failed) return false;

    Log({Text(u"  Вызов WaitForSingleObject...")});
    std::string reason;
    switch (written.kind) {
    case platform::SerialWriteResult::WaitDone:
        Log({Text(u"  завершен"), kEol});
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
    Log({Text(u"  провален"), kEol});
    Log({Text(u"  Результат:"), reason, kEol});
    // The backend has cancelled the write and seen it complete; start again on a fresh handle.
    OpenPort();
    Log({Text(u"  отменили"), kEol});
    return false;
}

}  // namespace skalor
