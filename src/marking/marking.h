// Checking product marking codes before a sale.
//
// The register's answer to each check is kept for the receipt that follows: a
// marked position of a format 1.2 receipt carries the check result of its own
// code, looked up by the decoded code text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_values.h"
#include "platform/native_api.h"
#include "transport/document.h"

// Decoded marking code -> the "document" object of the register's successful
// check answer for it, in the order the codes were first checked. A shop checks
// thousands of codes in a shift, and every marked position of a receipt looks
// its own up: both take the same time however many are kept.
class CheckResults {
  public:
    using Entry = std::pair<std::string, Json>;

    // The result for `mark` from now on; a mark checked before keeps its place.
    void store(const std::string& mark, Json result);
    // Null when the mark was not checked.
    const Json* find(const std::string& mark) const;
    void clear();
    std::size_t size() const { return entries_.size(); }
    // In the order the marks were first checked.
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // mark -> place in entries_
};

// Lives as long as the library; emptied only by OpenSessionRegistrationKM.
CheckResults& labelsCheckResults();

// The ProcessingKMResult document of the last RequestKM that the register
// answered with "result" 0; empty from the start of every RequestKM until then.
WideString& lastProcessingKMResult();

// Host methods; format 1.2 only.
bool methOpenSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methCloseSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methRequestKM(tVariant* params, long count, IMemoryManager* memory);
bool methGetProcessingKMResult(tVariant* params, long count, IMemoryManager* memory);
bool methConfirmKM(tVariant* params, long count, IMemoryManager* memory);
