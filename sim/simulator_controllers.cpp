/*
 * Gives callers access to the simulated controllers: adding them, setting their scripted behaviour
 * and status contents, and reading back what they kept of the PC's blocks. Each method takes
 * mutex_, the same lock the simulator's thread holds while answering frames, so a change applies
 * from the next frame it answers. Setters go through withController, which looks up the address
 * and reports "no controller at ..." when there is none. Getters return copies, and nullopt (or an
 * empty list) for an unknown address.
 */
#include <algorithm>

#include "sim/simulator.h"
#include "sim/simulator_detail.h"

// The controllers' side of the simulator: adding them, their scripted behaviour, their status
// contents and what they keep of the PC's blocks.
namespace velmar::sim {

using detail::failWith;
using detail::kMaxDelayMs;

// The bus decides whether the address and type are accepted, and fills error when they are not.
bool Simulator::addController(Address address, ControllerType type, QString* error) {
    std::lock_guard lock(mutex_);
    return bus_.add(address, type, error);
}

std::vector<std::pair<Address, ControllerType>> Simulator::controllers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Address, ControllerType>> list;
    for (const Controller& c : bus_.controllers()) {
        list.emplace_back(c.address(), c.type());
    }
    return list;
}

// Runs f on the controller with mutex_ held and returns f's result. f must not call Simulator
// methods that lock mutex_.
template <typename F>
bool Simulator::withController(Address address, QString* error, F&& f) {
    std::lock_guard lock(mutex_);
    Controller* c = bus_.find(address);
    if (!c) {
        return failWith(error, QStringLiteral("no controller at %1").arg(address.toString()));
    }
    return f(*c);
}

bool Simulator::setSilent(Address address, bool on, QString* error) {
    return withController(address, error, [&](Controller& c) {
        // A silent controller is also left out of the stream pushes.
        c.silent = on;
        return true;
    });
}

bool Simulator::setNoConfirm(Address address, bool on, QString* error) {
    return withController(address, error, [&](Controller& c) {
        c.noConfirm = on;
        return true;
    });
}

// The bus-wide answer, used by controllers with no answer of their own or whose count of blocks
// has run out.
void Simulator::setProgramAnswer(ProgramAnswer answer) {
    std::lock_guard lock(mutex_);
    bus_.settings.programAnswer = answer;
}

bool Simulator::setProgramAnswer(Address address, ProgramAnswer answer, int blocks,
                                 QString* error) {
    // Checked before the lookup, so a negative count is refused even for an unknown address. Zero
    // is allowed and means every block.
    if (blocks < 0) {
        if (error)
            *error = QStringLiteral("the number of blocks must be 0 or more");
        return false;
    }
    return withController(address, error, [&](Controller& c) {
        c.programAnswer = answer;
        c.programBlocks = blocks;
        return true;
    });
}

std::optional<QByteArray> Simulator::memory(Address address, char letter) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    if (!c)
        return std::nullopt;
    // nullopt both for an unknown address and for a letter no block of which has been acknowledged
    // yet.
    const auto it = c->memory.find(letter);
    if (it == c->memory.end())
        return std::nullopt;
    return it->second;
}

std::optional<QByteArray> Simulator::zone(Address address, char letter) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    if (!c)
        return std::nullopt;
    const auto it = c->zones.find(letter);
    if (it == c->zones.end())
        return std::nullopt;
    return it->second;
}

std::optional<QByteArray> Simulator::senselMasks(Address address, int module) const {
    // Out-of-range modules give nullopt without taking the lock, like an unknown address.
    if (module < 1 || module > 5)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    if (!c)
        return std::nullopt;
    // Modules 1..5 are kept under the keys 'a'..'e'. For example, module 3 gives 'a' + 2 = 'c'.
    const auto it = c->senselMasks.find(static_cast<char>('a' + module - 1));
    if (it == c->senselMasks.end())
        return std::nullopt;
    return it->second;
}

bool Simulator::setRadioCode(Address address, const QByteArray& code8, QString* error) {
    // The length is checked before the lookup, so a wrong size fails even for an unknown address.
    if (code8.size() != kRadioCodeBytes)
        return failWith(error, QStringLiteral("a radio code is %1 bytes").arg(kRadioCodeBytes));
    return withController(address, error, [&](Controller& c) {
        c.radioCode = code8;
        return true;
    });
}

std::optional<Simulator::Program> Simulator::program(Address address) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    if (!c)
        return std::nullopt;
    // A snapshot. Later blocks do not change the returned image.
    return Program{c->program, c->programErased, c->programDone};
}

std::optional<QByteArray> Simulator::eeprom(Address address) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    if (!c)
        return std::nullopt;
    return c->eeprom.bytes();
}

bool Simulator::setEeprom(Address address, int offset, const QByteArray& bytes, QString* error) {
    // The controller's EEPROM checks the offset and the length and fills error when they do not
    // fit.
    return withController(address, error,
                          [&](Controller& c) { return c.eeprom.write(offset, bytes, error); });
}

bool Simulator::corruptEepromBank(Address address, int bank, int copies, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.eeprom.corrupt(bank, copies, error); });
}

bool Simulator::setEepromAnswers(Address address, std::optional<int> requests, QString* error) {
    // nullopt means answering every request. Zero is allowed and means answering none.
    if (requests && *requests < 0) {
        return failWith(error, QStringLiteral("the number of requests must be 0 or more"));
    }
    return withController(address, error, [&](Controller& c) {
        c.eeprom.setAnswers(requests);
        return true;
    });
}

bool Simulator::addIrReply(Address address, int delayMs, const std::vector<int>& counts,
                           QString* error) {
    // Checked before the message is built, so the delay error wins over an error in the counts.
    if (delayMs < 0 || delayMs > kMaxDelayMs) {
        return failWith(error, QStringLiteral("delay must be 0..%1 ms").arg(kMaxDelayMs));
    }
    // Built now only to check the counts; the addressing at the time of the answer decides
    // the layout.
    if (!irCodeMessage(address, counts, false, error)) {
        return false;
    }
    return withController(address, error, [&](Controller& c) {
        // Replies are kept in the order added, so with several queued, the earliest one added is
        // the one described for the next confirmed request.
        c.irReplies.push_back({delayMs, counts});
        return true;
    });
}

bool Simulator::setAnalog(Address address, int channel, int raw, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setAnalog(channel, raw, error); });
}

bool Simulator::setOutput(Address address, int output, bool on, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setOutput(output, on, error); });
}

bool Simulator::setInput(Address address, int input, bool on, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setInput(input, on, error); });
}

bool Simulator::setFastInput(Address address, int input, bool on, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setFastInput(input, on, error); });
}

bool Simulator::setProgram(Address address, int program, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setProgram(program, error); });
}

bool Simulator::setZone(Address address, int zone, QString* error) {
    return withController(address, error, [&](Controller& c) { return c.setZone(zone, error); });
}

bool Simulator::setSensel(Address address, int module, const QByteArray& bytes, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setSensel(module, bytes, error); });
}

bool Simulator::setStatusByte(Address address, int offset, int value, QString* error) {
    return withController(address, error,
                          [&](Controller& c) { return c.setByte(offset, value, error); });
}

std::vector<QByteArray> Simulator::executedEvents(Address address) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    // An unknown address gives an empty list, which looks the same as a controller that executed
    // nothing.
    return c ? c->executed : std::vector<QByteArray>{};
}

std::optional<QByteArray> Simulator::statusMessage(Address address) const {
    std::lock_guard lock(mutex_);
    const Controller* c = bus_.find(address);
    // A controller without a status frame gives nullopt, just as an unknown address does.
    if (!c || !c->hasStatus()) {
        return std::nullopt;
    }
    return c->statusMessage();
}
}  // namespace velmar::sim
