// Fixed vocabularies of the check package: which position attributes the
// translation knows, the host's VAT rate texts and the product-code kinds. Both
// receipt formats read positions through the same tables.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velto {

// What a FiscalString attribute becomes. The numbers are the selectors the
// receipt translators of both formats switch on; 11, 12 and 15 are unused.
enum class PositionField : int {
    Name = 0,
    Quantity = 1,
    PriceWithDiscount = 2,
    AmountWithDiscount = 3,
    DiscountAmount = 4,
    Department = 5,
    VATRate = 6,
    VATAmount = 7,
    PaymentMethod = 8,
    CalculationSubject = 9,
    CalculationAgent = 10,
    MeasureOfQuantity = 13,
    FractionalQuantity = 14,
    MarkingCode = 16,
    CountryOfOrigin = 17,
    CustomsDeclaration = 18,
    AdditionalAttribute = 19,
    ExciseAmount = 20,
};

template <class Value>
struct NamedValue {
    std::string_view name;
    Value value;
};

inline constexpr std::array<NamedValue<PositionField>, 18> tagValuesMap{{
    {"Name", PositionField::Name},
    {"Quantity", PositionField::Quantity},
    {"PriceWithDiscount", PositionField::PriceWithDiscount},
    {"AmountWithDiscount", PositionField::AmountWithDiscount},
    {"DiscountAmount", PositionField::DiscountAmount},
    {"Department", PositionField::Department},
    {"VATRate", PositionField::VATRate},
    {"VATAmount", PositionField::VATAmount},
    {"PaymentMethod", PositionField::PaymentMethod},
    {"CalculationSubject", PositionField::CalculationSubject},
    {"CalculationAgent", PositionField::CalculationAgent},
    {"MeasureOfQuantity", PositionField::MeasureOfQuantity},
    {"FractionalQuantity", PositionField::FractionalQuantity},
    {"MarkingCode", PositionField::MarkingCode},
    {"CountryOfOrigin", PositionField::CountryOfOrigin},
    {"CustomsDeclaration", PositionField::CustomsDeclaration},
    {"AdditionalAttribute", PositionField::AdditionalAttribute},
    {"ExciseAmount", PositionField::ExciseAmount},
}};

// The host's VATRate text to the register's VAT code. The old 18% texts still
// arrive from configurations that were never updated and mean today's 20%.
inline constexpr std::array<NamedValue<int>, 14> vatRates{{
    {"none", 6},
    {"20", 1},
    {"18", 1},
    {"10", 2},
    {"0", 5},
    {"5", 7},
    {"7", 8},
    {"20/120", 3},
    {"18/118", 3},
    {"10/110", 4},
    {"5/105", 9},
    {"7/107", 10},
    {"22", 11},
    {"22/122", 12},
}};

// A GoodCodeData attribute name to the fiscal tag of that kind of product code.
inline constexpr std::array<NamedValue<int>, 16> goodCodes{{
    {"NotIdentified", 1300},
    {"EAN8", 1301},
    {"EAN13", 1302},
    {"ITF14", 1303},
    {"GS1.0", 1304},
    {"GS1.M", 1305},
    {"KMK", 1306},
    {"MI", 1307},
    {"EGAIS20", 1308},
    {"EGAIS30", 1309},
    {"F1", 1320},
    {"F2", 1321},
    {"F3", 1322},
    {"F4", 1323},
    {"F5", 1324},
    {"F6", 1325},
}};

// Exact, case-sensitive match: the host writes these names itself.
template <class Value, std::size_t N>
constexpr std::optional<Value> findNamed(const std::array<NamedValue<Value>, N>& table,
                                         std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) {
            return row.value;
        }
    }
    return std::nullopt;
}

// ---- Format 1.05 only.

// A Barcode line of the package to the register's print tag for its kind.
inline constexpr std::array<NamedValue<std::string_view>, 4> tagValuesMapBarcode{{
    {"EAN8", "3012"},
    {"EAN13", "3015"},
    {"CODE39", "3007"},
    {"QR", "3006"},
}};

// The receipt's AgentSign (the agent kind, "0" bank payment agent ... "6"
// agent) to the bit the register stores under tag 1222 ...
inline constexpr std::array<NamedValue<int>, 7> agentSignsRegister{{
    {"0", 1},
    {"1", 2},
    {"2", 4},
    {"3", 8},
    {"4", 16},
    {"5", 32},
    {"6", 64},
}};

// ... and to the text printed with it.
inline constexpr std::array<NamedValue<std::string_view>, 7> agentSigns1C{{
    {"0", "БАНК. ПЛ. АГЕНТ"},
    {"1", "БАНК. ПЛ. СУБАГЕНТ"},
    {"2", "ПЛ. АГЕНТ"},
    {"3", "ПЛ. СУБАГЕНТ"},
    {"4", "ПОВЕРЕННЫЙ"},
    {"5", "КОМИССИОНЕР"},
    {"6", "АГЕНТ"},
}};

}  // namespace velto
