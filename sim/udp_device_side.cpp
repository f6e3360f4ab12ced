/*
 * Turns each incoming datagram and a caller-supplied time into replies stamped with a send time
 * and a source socket. Receive takes the lock, ends a spent busy spell, checks who holds the
 * device and then acts on the tag; Request runs the model, Answer frames its result, and Reply
 * stamps and queues it. The private methods lock nothing themselves and count on the public caller
 * holding mutex_. The held answer ties the paths together: synchronized requests and finished
 * spells fill it, ENQ reads it and ACK drops it.
 */
#include "sim/udp_device_side.h"

#include <algorithm>
#include <charconv>

#include "sim/locked.h"

namespace skalor::sim {

namespace {

constexpr uint8_t kBroadcastCommands[] = {0x09, 0x13, 0x50, 0x52, 0x55, 0x57, 0x91, 0x93,
                                          0x95, 0x97, 0x98, 0xB1, 0xC0, 0xC1, 0xC2};

// Tag, L and command: the least a request carries.
constexpr size_t kMinRequest = 3;
constexpr uint8_t kOversizeFill = 0xEE;

// The whole text must be digits: a sign, a space or a trailing character fails, and so does
// overflow, through ec. Leading zeros pass, so "007" gives 7.
std::optional<unsigned> ParseDecimal(std::string_view text, unsigned max) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
    return value;
}

Bytes BusyDatagram(const Endpoint& holder) {
    const auto octet = [&](int n) { return static_cast<uint8_t>(holder.address >> (8 * (4 - n))); };
    return {kBusyTag, octet(2), octet(1), octet(4), octet(3), static_cast<uint8_t>(holder.port),
            static_cast<uint8_t>(holder.port >> 8)};
}

// Reads as a well-formed answer when cut to 255 bytes, so a host that takes a cut datagram shows it.
Bytes OversizeDatagram(uint8_t tag, uint8_t command) {
    Bytes bytes(kOversizeDatagramSize, kOversizeFill);
    bytes[0] = tag;
    // L counts the bytes after itself: 255 less the tag and L leaves 253.
    bytes[1] = 253;
    bytes[2] = command;
    return bytes;
}

}  // namespace

bool IsBroadcastCommand(uint8_t command) {
    return std::find(std::begin(kBroadcastCommands), std::end(kBroadcastCommands), command) !=
           std::end(kBroadcastCommands);
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        // The last octet takes all the remaining text, so a fifth part such as "1.2.3.4.5" fails
        // on its dot in ParseDecimal.
        const size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || dot > 3) return std::nullopt;
        const auto octet = ParseDecimal(text.substr(0, dot), 255);
        if (!octet) return std::nullopt;
        address = address << 8 | *octet;
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return address;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto address = ParseIpv4(text.substr(0, colon));
    // The limit keeps the cast to uint16_t below from truncating; port 0 is accepted.
    const auto port = ParseDecimal(text.substr(colon + 1), 65535);
    if (!address || !port) return std::nullopt;
    return Endpoint{*address, static_cast<uint16_t>(*port)};
}

std::string Ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
           std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::string EndpointText(const Endpoint& endpoint) {
    return Ipv4Text(endpoint.address) + ':' + std::to_string(endpoint.port);
}

UdpDeviceSide::UdpDeviceSide(DeviceModel& model) : model_(model) {}

std::vector<OutDatagram> UdpDeviceSide::Receive(const Endpoint& from, std::span<const uint8_t> datagram,
                                                uint64_t nowMs) {
    std::vector<OutDatagram> out;
    Receive(from, datagram, nowMs, out);
    return out;
}

void UdpDeviceSide::Receive(const Endpoint& from, std::span<const uint8_t> datagram, uint64_t nowMs,
                            std::vector<OutDatagram>& out) {
    std::lock_guard lock(mutex_);
    // A silenced device returns before any state changes, so such a datagram neither renews the
    // hold nor counts against a spell.
    if (silent_ || datagram.empty()) return;
    // Must precede the dispatch, so that an ENQ arriving after a timed spell finds the late answer
    // instead of another NAK.
    EndSpellIfOver(nowMs);

    const uint8_t tag = datagram[0];
    const bool asks = tag == kStx || tag == kSyncTag || tag == kEnq;
    if (!HeldBy(from, nowMs)) {
        // HeldBy is false only when holder_ has a value, so it can be dereferenced here. Another
        // client's ACK is dropped without a reply and cannot discard the holder's answer.
        if (asks) Reply(from, BusyDatagram(*holder_), nowMs, out);
        return;
    }
    // An empty optional also differs from 0, so a hold without a time limit is recorded too.
    // Whatever the tag, even noise takes or renews the hold.
    if (holderTimeMs_ != 0u) {
        holder_ = from;
        holderSeenMs_ = nowMs;
    }

    switch (tag) {
    case kEnq:
        // The spell comes first: an older held answer stays hidden until the spell ends.
        if (spell_) Reply(from, {kNak}, nowMs, out);
        else if (held_) Answer(from, kSyncTag, *held_, nowMs, out);
        else Reply(from, {kAck}, nowMs, out);
        break;
    case kAck:
        held_.reset();
        // With the request forgotten, the same bytes sent again after the ACK are executed again.
        heldRequest_.reset();
        break;
    case kStx:
    case kSyncTag:
        if (datagram.size() >= kMinRequest) Request(from, datagram, nowMs, out);
        break;
    default:
        break;  // the host's own NAK or noise
    }
}

void UdpDeviceSide::Request(const Endpoint& from, std::span<const uint8_t> datagram, uint64_t nowMs,
                            std::vector<OutDatagram>& out) {
    const uint8_t tag = datagram[0];
    const auto request = datagram.subspan(1);
    if (!spell_ && (busyRequests_ || busyMs_)) {
        // The model runs now, not when the spell ends; its answer waits in work. Later requests of
        // the spell never reach the model.
        spell_ = Spell{busyRequests_, busyMs_ ? std::optional(nowMs + *busyMs_) : std::nullopt,
                       model_.Handle(request), std::nullopt};
        // Kept so that a repeat of this request after the spell gets the held answer instead of a
        // second execution.
        if (tag == kSyncTag) spell_->workRequest = Bytes(request.begin(), request.end());
        busyRequests_.reset();
        busyMs_.reset();
    }
    if (spell_) {
        // The starting request counts too. With a count of 2 it leaves 1, the next request leaves
        // 0 and still gets NAK, and the spell ends right after it, ready for an ENQ.
        if (spell_->requestsLeft) --*spell_->requestsLeft;
        Reply(from, {kNak}, nowMs, out);
        EndSpellIfOver(nowMs);
        return;
    }
    if (tag == kSyncTag) {
        // The host repeats a synchronized request it got no answer to: the device did it already.
        const bool repeated = held_ && heldRequest_ && std::equal(request.begin(), request.end(),
                                                                  heldRequest_->begin(), heldRequest_->end());
        if (!repeated) {
            const auto answer = model_.Handle(request);
            // Without an answer from the model, the earlier held answer and its request stay in
            // place.
            if (!answer) return;
            held_ = answer;
            heldRequest_ = Bytes(request.begin(), request.end());
        }
        Answer(from, kSyncTag, *held_, nowMs, out);
        return;
    }
    if (auto answer = model_.Handle(request)) Answer(from, kStx, std::move(*answer), nowMs, out);
}

void UdpDeviceSide::EndSpellIfOver(uint64_t nowMs) {
    if (!spell_) return;
    const bool over = spell_->requestsLeft ? *spell_->requestsLeft == 0 : nowMs >= spell_->untilMs.value_or(0);
    if (!over) return;
    // A request the model did not answer leaves any older held answer untouched.
    if (spell_->work) {
        held_ = std::move(spell_->work);
        heldRequest_ = std::move(spell_->workRequest);
    }
    spell_.reset();
}

bool UdpDeviceSide::HeldBy(const Endpoint& client, uint64_t nowMs) const {
    if (holderTimeMs_ == 0u || !holder_ || *holder_ == client) return true;
    // A hold that has run out passes to whoever talks next.
    return holderTimeMs_ && nowMs > holderSeenMs_ + *holderTimeMs_;
}

void UdpDeviceSide::Reply(const Endpoint& to, Bytes bytes, uint64_t nowMs, std::vector<OutDatagram>& out) const {
    // The other address wins when both knobs are on.
    const Via via = fromOtherAddress_ ? Via::OtherAddress : fromOtherPort_ ? Via::OtherPort : Via::Device;
    out.push_back({nowMs + delayMs_, via, to, std::move(bytes)});
}

void UdpDeviceSide::Answer(const Endpoint& to, uint8_t tag, Bytes answer, uint64_t nowMs,
                           std::vector<OutDatagram>& out) const {
    const uint8_t command = answer.size() > 1 ? answer[1] : 0;
    // The model's delay adds to the one in Reply: at 1000, with 20 from the model and delayMs_
    // 100, the answer is due at 1120. Oversize and duplicate datagrams share that time, so their
    // order in out matters.
    nowMs += model_.AnswerDelayMs(command);
    if (oversize_) Reply(to, OversizeDatagram(tag, command), nowMs, out);
    // The answer becomes the datagram: the model leaves room for the tag.
    Bytes& datagram = answer;
    datagram.insert(datagram.begin(), tag);
    // Index 1 is L only once the tag has been inserted.
    if (malformed_) ++datagram[1];
    if (duplicate_) Reply(to, datagram, nowMs, out);
    Reply(to, std::move(datagram), nowMs, out);
}

void UdpDeviceSide::ReceiveBroadcast(std::span<const uint8_t> datagram) {
    std::lock_guard lock(mutex_);
    if (silent_ || datagram.size() < kMinRequest || datagram[0] != kStx) return;
    // Neither the holder nor a busy spell is consulted, and the model's answer is discarded
    // without touching held_.
    if (IsBroadcastCommand(datagram[2])) model_.Handle(datagram.subspan(1));
}

std::optional<Bytes> UdpDeviceSide::HeldAnswer() const {
    std::lock_guard lock(mutex_);
    if (!held_) return std::nullopt;
    Bytes datagram{kSyncTag};
    datagram.insert(datagram.end(), held_->begin(), held_->end());
    return datagram;
}

std::optional<Endpoint> UdpDeviceSide::Holder(uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    // An expired holder stays stored until another client talks, so the time has to be checked
    // here as in HeldBy.
    if (holderTimeMs_ == 0u || !holder_ || (holderTimeMs_ && nowMs > holderSeenMs_ + *holderTimeMs_)) {
        return std::nullopt;
    }
    return holder_;
}

bool UdpDeviceSide::Busy(uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    if (!spell_) return false;
    // An armed knob does not count as busy until a request starts the spell. A timed spell reads
    // as over once its time is reached, even before the next datagram clears it.
    return spell_->requestsLeft ? *spell_->requestsLeft > 0 : nowMs < spell_->untilMs.value_or(0);
}

void UdpDeviceSide::SetHolder(const Endpoint& client, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    holder_ = client;
    holderSeenMs_ = nowMs;
}

void UdpDeviceSide::Release() {
    std::lock_guard lock(mutex_);
    holder_.reset();
}

void UdpDeviceSide::SetHolderTimeMs(std::optional<uint32_t> ms) { LockedSet(mutex_, holderTimeMs_, ms); }

void UdpDeviceSide::SetBusyRequests(uint32_t count) {
    std::lock_guard lock(mutex_);
    busyMs_.reset();
    // Only arms the next spell; one already running keeps its own count or end time.
    busyRequests_ = count == 0 ? std::nullopt : std::optional(count);
}

void UdpDeviceSide::SetBusyMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    busyRequests_.reset();
    busyMs_ = ms == 0 ? std::nullopt : std::optional(ms);
}

void UdpDeviceSide::SetLateAnswer(const Bytes& answer) {
    std::lock_guard lock(mutex_);
    held_ = answer;
    // No request produced this answer, so a synchronized request must not be matched as a repeat
    // and given it.
    heldRequest_.reset();
}

void UdpDeviceSide::SetSilent(bool silent) { LockedSet(mutex_, silent_, silent); }

void UdpDeviceSide::SetFromOtherPort(bool on) { LockedSet(mutex_, fromOtherPort_, on); }

void UdpDeviceSide::SetFromOtherAddress(bool on) { LockedSet(mutex_, fromOtherAddress_, on); }

void UdpDeviceSide::SetOversize(bool on) { LockedSet(mutex_, oversize_, on); }

void UdpDeviceSide::SetDuplicate(bool on) { LockedSet(mutex_, duplicate_, on); }

void UdpDeviceSide::SetMalformed(bool on) { LockedSet(mutex_, malformed_, on); }

// Read when a reply is queued, so replies already handed out keep their time.
void UdpDeviceSide::SetDelayMs(uint32_t ms) { LockedSet(mutex_, delayMs_, ms); }

}  // namespace skalor::sim
