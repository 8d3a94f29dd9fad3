/*
 * Plays the phone's side of the protocol. Host frames wait in pending_ until their delay has
 * passed, then answer() settles a result and sends what belongs to it. Outgoing frames pass
 * through send(), which puts the frame number first and either transmits or, while a handler runs,
 * collects into handlerFrames_. Trace reports come from timers instead, one per subtype in
 * running_ or one per type in inStep_, switched by the bitmaps in traceConfig_. setTransmit() must
 * open a connection first, as received frames are dropped without one.
 */
#include "phone/PhoneEngine.h"

#include "phone/ErrorCodes.h"
#include "phone/handlers/StorageModel.h"

#include <QDateTime>

#include <numeric>

namespace vorn {
namespace {

std::uint64_t seedOf(const PhoneConfig& config)
{
    if (config.scenarioSeed != 0)
        return config.scenarioSeed;
    std::uint64_t seed = 1469598103934665603ULL;   // FNV-1a of the IMEI
    for (const QChar c : config.imei)
        seed = (seed ^ c.unicode()) * 1099511628211ULL;
    return seed;
}

} // namespace

// The initializers read config_, not the moved-from parameter, so config_ must stay declared
// before the members built from it. A negative clockAtPlugSeconds takes the host's current time; 0
// is a valid start.
PhoneEngine::PhoneEngine(hclock::Clock& clock, PhoneConfig config, const PhoneTables& tables)
    : clock_(clock), config_(std::move(config)), tables_(tables), originMs_(clock.nowMs()),
      clockAtOriginSeconds_(config_.clockAtPlugSeconds >= 0 ? config_.clockAtPlugSeconds : QDateTime::currentSecsSinceEpoch()),
      frameNumbers_(clock, config_.firstFrameNumber), scenario_(seedOf(config_)), answerTimer_(clock),
      settings_(config_.settings), driveMarkers_(clock, [this] { setDriveMarker(); })
{
    if (config_.driveMarkerPeriodMs > 0)
        driveMarkers_.setInterval(config_.driveMarkerPeriodMs);
}

PhoneEngine::~PhoneEngine() = default;

void PhoneEngine::setTransmit(Transmit transmit)
{
    transmit_ = std::move(transmit);
    driveMarkers_.setEnabled(transmit_ && config_.driveMarkerPeriodMs > 0);
    // Chosen result codes and the next marker's type survive the end of a connection.
    if (!transmit_) {
        pending_.clear();
        answerTimer_.cancel();
        running_.clear();
        inStep_.clear();
        traceConfig_.clear();
    }
}

void PhoneEngine::setResultCode(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::int32_t code)
{
    if (code == 0)
        config_.resultCodes.erase({aid, type, subtype});
    else
        config_.resultCodes[{aid, type, subtype}] = code;
}

// Scenario time counts from construction, so it also advances while no connection is open.
const ScenarioState& PhoneEngine::scenario()
{
    return scenario_.at(clock_.nowMs() - originMs_);
}

std::int64_t PhoneEngine::clockSeconds() const
{
    return clockAtOriginSeconds_ + (clock_.nowMs() - originMs_) / 1000;
}

void PhoneEngine::receive(const Bytes& frame)
{
    if (!transmit_ || !zelo::isWholeFrame(frame))
        return;
    const zelo::Header header = zelo::headerOf(frame);
    const auto content = zelo::contentOf(frame);
    // The delay is the same for each frame, so the queue stays in due order and its front is the
    // next to answer.
    pending_.emplace_back(clock_.nowMs() + config_.answerDelayMs,
                          PhoneRequest{{header.aid, header.type, header.subtype, header.category}, Bytes(content.begin(), content.end())});
    // A running timer is left alone, since it already waits for an earlier frame.
    if (!answerTimer_.pending())
        answerTimer_.start(config_.answerDelayMs, [this] { answerDue(); });
}

void PhoneEngine::answerDue()
{
    while (!pending_.empty() && pending_.front().first <= clock_.nowMs()) {
        // Taken out of the queue before answering, because a connection that ends meanwhile clears
        // pending_.
        const PhoneRequest request = std::move(pending_.front().second);
        pending_.pop_front();
        answer(request);
        if (!transmit_)
            return;   // the connection ended while answering
    }
    // With a delay of 50 ms, frames received at 1000 and 1020 are due at 1050 and 1070, so after
    // the first answer the timer restarts for 20 ms.
    if (!pending_.empty())
        answerTimer_.start(pending_.front().first - clock_.nowMs(), [this] { answerDue(); });
}

// Tests the widest part of the key first, so the code names the first level that is unknown.
std::int32_t PhoneEngine::unsupportedCode(const FrameKey& key) const
{
    if (!tables_.knowsApplication(key.aid))
        return errors::AidNotSupported;
    if (!tables_.knowsType(key.aid, key.type))
        return errors::UndefinedType;
    return errors::UndefinedSubtype;
}

void PhoneEngine::answer(const PhoneRequest& request)
{
    const FrameKey& key = request.key;
    if (key.category != zelo::Command && key.category != zelo::Request) {
        send({key.aid, key.type, key.subtype, zelo::Error}, resultBytes(errors::UnauthorizedCategory));
        return;
    }
    std::vector<Bytes> sent;
    std::int32_t result = 0;
    if (const auto chosen = config_.resultCodes.find({key.aid, key.type, key.subtype}); chosen != config_.resultCodes.end()) {
        result = chosen->second;
    } else if (const PhoneHandler* handler = tables_.handler(key)) {
        // While this points at sent, send() holds frames back, so the acknowledgement can go first
        // and a failed handler's frames can be dropped. It must be null again before the engine
        // sends its own answer.
        handlerFrames_ = &sent;
        result = (*handler)(*this, request);
        handlerFrames_ = nullptr;
    } else {
        result = unsupportedCode(key);
    }
    // A successful request gets nothing here, as its reply is among the handler's frames.
    if (key.category == zelo::Command)
        send({key.aid, key.type, key.subtype, zelo::Acknowledge}, resultBytes(result));
    else if (result != 0)
        send({key.aid, key.type, key.subtype, zelo::Reply}, resultBytes(result));
    if (result != 0)
        return;
    for (Bytes& frame : sent) {
        if (transmit_)
            transmit_(std::move(frame));
    }
}

std::uint32_t PhoneEngine::traceConfiguration(std::uint8_t aid, std::uint8_t type) const
{
    const auto it = traceConfig_.find({aid, type});
    return it == traceConfig_.end() ? 0 : it->second;
}

void PhoneEngine::setTraceConfiguration(std::uint8_t aid, std::uint8_t type, std::uint32_t bitmap)
{
    // Stored before the timers change, because stepInStep() reads the bitmap again at each step.
    traceConfig_[{aid, type}] = bitmap;
    if (tables_.runsInStep(aid, type)) {
        runInStep(aid, type, bitmap);
        return;
    }
    for (const auto& [key, emitter] : tables_.emitters()) {
        if (key.aid != aid || key.type != type)
            continue;
        // Bit n stands for subtype n: 0x5 runs subtypes 0 and 2. A timer already running is kept,
        // so its rhythm isn't disturbed.
        if ((bitmap >> key.subtype & 1) == 0) {
            running_.erase(key);
        } else if (!running_.count(key)) {
            auto timer = std::make_unique<hclock::Timer>(clock_, [this, key = key] { emitReport(key); });
            timer->setInterval(emitter.periodMs);
            timer->setEnabled(true);
            running_.emplace(key, std::move(timer));
        }
    }
}

void PhoneEngine::runInStep(std::uint8_t aid, std::uint8_t type, std::uint32_t bitmap)
{
    // Bits without an emitter don't keep the time base alive. Erasing it also drops runMs, so the
    // next switch-on counts from 0.
    if ((bitmap & tables_.traceSubtypes(aid, type)) == 0) {
        inStep_.erase({aid, type});
        return;
    }
    if (inStep_.count({aid, type}))
        return;   // a subtype switched on later joins the running time base
    InStep& base = inStep_[{aid, type}];
    // Takes in the emitters that are switched off too, so one switched on later still falls on a
    // step. Starting from 0, periods of 1000 and 250 give 1000, then 250.
    for (const auto& [key, emitter] : tables_.emitters()) {
        if (key.aid == aid && key.type == type)
            base.stepMs = std::gcd(base.stepMs, emitter.periodMs);
    }
    base.timer = std::make_unique<hclock::Timer>(clock_, [this, aid, type] { stepInStep(aid, type); });
    base.timer->setInterval(base.stepMs);
    base.timer->setEnabled(true);
}

void PhoneEngine::stepInStep(std::uint8_t aid, std::uint8_t type)
{
    InStep& base = inStep_.at({aid, type});
    // Advanced before the reports, which read it through inStepMs(). With a step of 250, a 1000 ms
    // report first goes out on the fourth step, 1000 ms after the start.
    base.runMs += base.stepMs;
    const std::int64_t runMs = base.runMs;
    const std::uint32_t bitmap = traceConfiguration(aid, type);
    for (const auto& [key, emitter] : tables_.emitters()) {
        if (key.aid == aid && key.type == type && (bitmap >> key.subtype & 1) != 0 && runMs % emitter.periodMs == 0)
            emitReport(key);
    }
}

std::int64_t PhoneEngine::inStepMs(std::uint8_t aid, std::uint8_t type) const
{
    const auto it = inStep_.find({aid, type});
    return it == inStep_.end() ? 0 : it->second.runMs;
}

void PhoneEngine::emitReport(const TraceKey& key)
{
    const PhoneEmitter* emitter = tables_.emitter(key);
    if (!emitter || !transmit_)
        return;
    // An emitter without content skips this period only; its timer runs on.
    if (const std::optional<Bytes> items = emitter->content(*this))
        trace(key.aid, key.type, key.subtype, *items);
}

void PhoneEngine::setDriveMarker()
{
    storage::setMarker(*this, nextDriveMarkerType_);
    nextDriveMarkerType_ ^= 1;
}

void PhoneEngine::reply(const PhoneRequest& request, std::span<const std::uint8_t> items)
{
    // One zero byte marks success, where a failure carries the three bytes of resultBytes().
    Bytes content{0};
    content.insert(content.end(), items.begin(), items.end());
    send({request.key.aid, request.key.type, request.key.subtype, zelo::Reply}, content);
}

void PhoneEngine::inform(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items)
{
    Bytes content{0};
    content.insert(content.end(), items.begin(), items.end());
    send({aid, type, subtype, zelo::Information}, content);
}

void PhoneEngine::trace(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::span<const std::uint8_t> items)
{
    send({aid, type, subtype, zelo::Trace}, items);
}

void PhoneEngine::send(const FrameKey& key, std::span<const std::uint8_t> items)
{
    // The number is read when the frame is built, so a collected frame keeps the one from its
    // handler's run.
    Bytes content = phonevalue::u32(frameNumbers_.now());
    content.insert(content.end(), items.begin(), items.end());
    Bytes frame = zelo::build(key.aid, key.type, key.subtype, key.category, content);
    if (handlerFrames_)
        handlerFrames_->push_back(std::move(frame));
    else if (transmit_)
        transmit_(std::move(frame));
}

// 0x107 becomes 1, 1, 7 and 0 becomes 0, 0, 0; the middle byte is 0 when there is no detail.
Bytes PhoneEngine::resultBytes(std::int32_t code)
{
    const auto family = static_cast<std::uint8_t>(code >> 8);
    const auto detail = static_cast<std::uint8_t>(code & 0xFF);
    return {family, static_cast<std::uint8_t>(detail != 0 ? 1 : 0), detail};
}

} // namespace vorn
