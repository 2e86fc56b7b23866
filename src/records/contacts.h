// A buyer's e-mail and phone reach the log only in part: enough for support to
// match a receipt, not enough to write to the buyer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The part of a buyer's contact that the log shows: the first character and
// the domain of an e-mail ("i***@mail.ru"), the last four characters of a
// phone ("***4567"). Showing a shown contact again changes nothing.
std::string partialContact(std::string_view contact);

// The text with every buyer's contact in it shown in part. They are found by
// the names the receipts give them: the host's CustomerEmail and CustomerPhone
// attributes, the register's buyerPhone member, and format 1.05's prop of tag
// 1008 (its attributes in any order, blanks around "=" or not). nullopt when
// the text holds none.
std::optional<std::string> maskedContacts(std::string_view text);

}  // namespace velto
