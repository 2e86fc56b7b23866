// Faults on demand, armed from the workbench page or its control API: the next
// operation (of any kind, or of one kind) refused with a chosen code and text,
// or carried out and then answered with a 500, a dropped connection or a late
// answer; and conditions that hold until they are set back: the register
// offline, out of paper, its storage nearly full or closed, its shift past 24
// hours. A refusal is given in the form of the service that was asked, so the
// driver reads it as it reads any refusal of the register.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "register.h"

namespace sim {

struct Reply;

// What a request of the register's service does, as far as faults go.
enum class OperationKind {
    Status,
    Receipt,
    Correction,
    ShiftOpen,
    ShiftClose,
    XReport,
    Cash,
    Text,
    Copy,
    Settlements,
    Mark,
    Registration,
};

// The kind of a request to the service by its path; nullopt for a path the
// service does not have.
std::optional<OperationKind> kindOfPath(std::string_view path);
// Whether the kind needs the printer (and so paper).
bool prints(OperationKind kind);

// The register's refusal as the service at `path` gives it: "result" and
// "message" in JSON (with "protocol" where the format 1.05 service answers
// JSON), "document"/"result" and "message"/"resultDescription" in XML.
Reply refusalAt(std::string_view path, const Refused& refused);

enum class FaultAction {
    Refuse,    // not carried out; refused with the fault's code and text
    Error500,  // carried out, then answered with status 500
    Drop,      // carried out, then the connection is dropped
    Delay,     // carried out, answered after the fault's seconds
};

struct Fault {
    int id = 0;
    FaultAction action = FaultAction::Refuse;
    std::optional<OperationKind> kind;  // nullopt: the next request of any kind
    int code = 0;
    std::string message;
    int seconds = 0;

    std::string describe() const;  // in Russian, for the page
};

class Faults {
  public:
    using Json = nlohmann::ordered_json;

    static constexpr std::size_t kMaxArmed = 50;
    static constexpr int kMaxDelaySeconds = 600;
    static constexpr std::int64_t kExpiredShiftAge = 25 * 60 * 60;

    // A control request: {"fault": NAME, ...}. Arms a one-off fault or sets a
    // condition; the text is what was done, or the error (first = false).
    struct Outcome {
        bool ok = false;
        std::string text;
        std::optional<ShiftOpened> shiftOpened;  // by "shiftExpired", for the tape
    };
    Outcome apply(const nlohmann::json& request, CashRegister& reg, std::time_t now);
    // Disarms everything and sets every condition back.
    void clear(CashRegister& reg);

    // The first armed fault that matches a request of this kind, taken off.
    std::optional<Fault> take(OperationKind kind);
    // For the page: the fault was used on `request` at `time`.
    void used(const Fault& fault, const std::string& time, const std::string& request);

    bool offline() const { return offline_; }
    bool paperOut() const { return paperOut_; }

    Json toJson(const CashRegister& reg) const;

  private:
    std::vector<Fault> armed_;
    std::deque<Json> used_;  // newest first
    int lastId_ = 0;
    bool offline_ = false;
    bool paperOut_ = false;
};

}  // namespace sim
