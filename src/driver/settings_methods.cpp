/*
 * Builds the two settings forms the host shows and writes the values it sends back into
 * DriverSettings. Both forms come from kRows; the setters find their field by name through
 * textField and boolField, and methSetIntParameter compares the numeric names itself.
 * SetParameter's values go through changeSettings one at a time. A connection document is first
 * read whole by readConnectionParameters, which tries each value on the call's copy, and is then
 * replayed on the session's own settings through ConnectionParameters::applyTo.
 * methConnectEquipment replays it once more over fresh defaults to get the settings of the new
 * connection.
 */
#include "driver/settings_methods.h"

#include <tinyxml2.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "formats/document.h"
#include "formats/document_secrets.h"
#include "records/call.h"
#include "records/secrets.h"

namespace velto {

namespace {

struct FormRow {
    const char* name;
    const char* caption;
    const char* type;
    const char* defaultValue;  // nullptr: the row has none
};

// The address where the bundled simulator listens: an unconfigured driver stays
// on this machine.
constexpr const char* kFormURL = "http://127.0.0.1:8088/";
constexpr const char* kEquipmentFormURL = "http://127.0.0.1:8088";

// The position of a row matters: kBasicURLRow and kEquipmentOrder refer to rows by index and have
// to be kept in step when a row is added or moved. The default values are only what the form
// proposes; the setters do not read them.
constexpr std::array<FormRow, 17> kRows = {{
    {"Login", "Логин", "String", "su"},
    {"Password", "Пароль", "String", "47"},
    {"BasicURL",
     "Базовый URL. Обязательно должен начинаться с http:// и заканчиваться символом /. Адрес в "
     "настройках кассы, порт 8088.",
     "String", kFormURL},
    {"DeviceID", "Идентификатор", "Number", nullptr},
    {"StringWidth", "Ширина строки в символах", "Number", "29"},
    {"ClientID", "Идентификатор Velto Cloud (РМК/Терминалы/Автоматы - заводской номер)", "String",
     nullptr},
    {"needXReportWithZReport", "Печатать X-отчет вместе с Z-отчетом", "Boolean", "true"},
    {"needPrintCycleOpen", "Печатать чек открытия смены", "Boolean", "true"},
    {"needPrintCycleClose", "Печатать чек закрытия смены", "Boolean", "true"},
    {"debugOutput", "Режим отладки (запись лога вызовов в файл veltoAddInNativeLog.txt)", "Boolean",
     "true"},
    {"debugOutputPath", "Путь к файлу отладки", "String", "C:\\Temp\\"},
    {"equiring", "Касса оснащена эквайринговым терминалом", "Boolean", "false"},
    {"use105Version", "Используется касса с ФФД 1.05", "Boolean", "false"},
    {"bankLogin", "Логин для эквайринга", "String", nullptr},
    {"bankPassword", "Пароль для эквайринга", "String", nullptr},
    {"HTTPConnectTimeout", "Таймаут на HTTP соединение (в секундах)", "Number", "10"},
    {"HTTPDataTransferTimeout", "Таймаут на HTTP передачу данных (в секундах)", "Number", "60"},
}};

constexpr std::size_t kBasicURLRow = 2;

// The equipment-connection form lists the dialect switch right behind ClientID.
constexpr std::array<std::size_t, 17> kEquipmentOrder = {0, 1, 2,  3,  4,  5,  12, 6, 7,
                                                         8, 9, 10, 11, 13, 14, 15, 16};
// Replaces the BasicURL row in the equipment form, where neither the caption nor the default asks
// for a closing slash.
constexpr FormRow kEquipmentBasicURL = {
    "BasicURL",
    "Базовый URL. Обязательно должен начинаться с http:// . Адрес в настройках кассы, порт 8088.",
    "String", kEquipmentFormURL};

// Takes pointers so that a form can reorder rows or swap one without copying the table. Each slot
// must be filled, since each pointer is dereferenced. The elements belong to doc, so the text is
// produced before doc goes out of scope.
template <std::size_t N>
std::string makeForm(const std::array<const FormRow*, N>& rows) {
    tinyxml2::XMLDocument doc;
    addXMLDeclaration(doc);
    tinyxml2::XMLElement* root = addXMLRootElement(doc, "Settings", "");
    tinyxml2::XMLElement* page = addXMLElementAttr(root, "Page", "Caption", "Параметры");
    tinyxml2::XMLElement* group =
        addXMLElementAttr(page, "Group", "Caption", "Параметры подключения");
    for (const FormRow* row : rows) {
        tinyxml2::XMLElement* parameter = addXMLElementAttr(group, "Parameter", "Name", row->name);
        parameter->SetAttribute("Caption", row->caption);
        parameter->SetAttribute("TypeValue", row->type);
        if (row->defaultValue != nullptr) {
            parameter->SetAttribute("DefaultValue", row->defaultValue);
        }
    }
    return xmlToString(doc);
}

// Names of the boolean and integer setters are compared over at most 20
// characters, so a name that agrees with a longer one in its first 20 selects it.
bool sameUpTo20(std::string_view name, std::string_view expected) {
    constexpr std::size_t kCompared = 20;
    // substr stops at the end of a shorter text, so shorter names must still match in full:
    // "debugOutputPath" does not select debugOutput. needXReportWithZReport has 22 characters, so
    // "needXReportWithZRepo" is enough to select it.
    return name.substr(0, kCompared) == expected.substr(0, kCompared);
}

// Finds the flag a name selects, as a pointer into s, or nullptr. With viaInteger set, only
// entries marked integerToo are considered, so an integer sent for needPrintCycleOpen or
// needPrintCycleClose finds nothing and leaves the flag alone.
bool* boolField(DriverSettings& s, std::string_view name, bool viaInteger) {
    struct Entry {
        std::string_view name;
        bool DriverSettings::*field;
        bool integerToo;
    };
    static constexpr Entry kFields[] = {
        {"needPrintCycleOpen", &DriverSettings::needPrintCycleOpen, false},
        {"needPrintCycleClose", &DriverSettings::needPrintCycleClose, false},
        {"needXReportWithZReport", &DriverSettings::needXReportWithZReport, true},
        {"debugOutput", &DriverSettings::debugOutput, true},
        {"equiring", &DriverSettings::equiring, true},
        {"use105Version", &DriverSettings::use105Version, true},
    };
    for (const auto& entry : kFields) {
        if ((!viaInteger || entry.integerToo) && sameUpTo20(name, entry.name)) {
            return &(s.*entry.field);
        }
    }
    return nullptr;
}

// Names must match in full here, unlike in boolField. The pointer leads into s and is valid no
// longer than s is. DeviceID is absent because it is a WideString, set by methSetIntParameter.
std::string* textField(DriverSettings& s, std::string_view name) {
    if (name == "Login")
        return &s.Login;
    if (name == "Password")
        return &s.Password;
    if (name == "BasicURL")
        return &s.BasicURL;
    if (name == "ClientID")
        return &s.ClientID;
    if (name == "bankLogin")
        return &s.bankLogin;
    if (name == "bankPassword")
        return &s.bankPassword;
    if (name == "debugOutputPath")
        return &s.debugOutputPath;
    return nullptr;
}

// A name without a text field is dropped silently. An empty value is stored, so a connection
// document can blank a field, whereas methSetWSParameter returns before it gets here.
void storeText(DriverSettings& s, std::string_view name, std::string_view value) {
    std::string* field = textField(s, name);
    if (field == nullptr) {
        return;
    }
    field->assign(value);
}

}  // namespace

std::string makeParametersForm() {
    std::array<const FormRow*, kRows.size()> rows{};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        rows[i] = &kRows[i];
    }
    return makeForm(rows);
}

std::string makeEquipmentParametersForm() {
    std::array<const FormRow*, kRows.size()> rows{};
    // Slot i takes row kEquipmentOrder[i]: slot 6 gets row 12, use105Version, and rows 6 to 11
    // move down by one into slots 7 to 12. The order must name as many rows as the array has
    // slots, or makeForm would meet a null pointer.
    for (std::size_t i = 0; i < kEquipmentOrder.size(); ++i) {
        const std::size_t row = kEquipmentOrder[i];
        rows[i] = row == kBasicURLRow ? &kEquipmentBasicURL : &kRows[row];
    }
    return makeForm(rows);
}

std::string methGetParameters(const Call& call) {
    writeDebugLog(call, "methGetParameters entry");
    std::string form = makeParametersForm();
    writeDebugLog(call, "methGetParameters output document ", form);
    return form;
}

std::string methEquipmentParameters(const Call& call, std::string_view equipmentType) {
    writeDebugLog(call, "methEquipmentParameters entry  ");
    writeDebugLog(call, "methEquipmentParameters entry  devId=", equipmentType);
    std::string form = makeEquipmentParametersForm();
    writeDebugLog(call, "methGetParameters output document ", form);
    return form;
}

bool methSetWSParameter(Call& call, std::string_view name, std::string_view value) {
    if (value.empty()) {
        return true;  // the host clears nothing by sending an empty text
    }
    if (name == "BasicURL") {
        writeLog("methSetWSParameter BasicURL");
    }
    call.changeSettings([&](DriverSettings& s) { storeText(s, name, value); });
    return true;
}

bool methSetBoolParameter(Call& call, std::string_view name, bool value) {
    call.changeSettings([&](DriverSettings& s) {
        if (bool* field = boolField(s, name, false)) {
            *field = value;
        }
    });
    return true;
}

// The four numeric settings are tried before the flags. A number sent for a flag counts as true
// only when it is exactly 1, so 0, 2 or -1 switches the flag off.
bool methSetIntParameter(Call& call, std::string_view name, std::int32_t value) {
    // Converted once, outside the lambda, because the change goes to the session's settings and to
    // those of its connections. The id is kept as text: 7 becomes "7".
    const WideString deviceID = utf8ToWide(std::to_string(value));
    call.changeSettings([&](DriverSettings& s) {
        if (sameUpTo20(name, "DeviceID")) {
            s.DeviceID = deviceID;
        } else if (sameUpTo20(name, "StringWidth")) {
            s.StringWidth = value;
        } else if (sameUpTo20(name, "HTTPConnectTimeout")) {
            s.HTTPConnectTimeout = value;
        } else if (sameUpTo20(name, "HTTPDataTransferTimeout")) {
            s.HTTPDataTransferTimeout = value;
        } else if (bool* field = boolField(s, name, true)) {
            *field = value == 1;
        }
    });
    return true;
}

void ignoreUnreadableSetting(std::string_view shownName, std::string_view reason) {
    writeLog(std::string("methSetParameter: значение не принято, настройки не изменены: ")
                 .append(shownName)
                 .append(": ")
                 .append(reason));
}

namespace {

// Exact names, each with an entry in boolField's table. applyConnectionParameter relies on that
// when it dereferences the result without testing for null, so a name added here needs an entry
// there too.
bool isConnectionFlag(std::string_view name) {
    return name == "needXReportWithZReport" || name == "use105Version" ||
           name == "needPrintCycleOpen" || name == "needPrintCycleClose" || name == "debugOutput" ||
           name == "equiring";
}

// One parameter of the document; false for a name that sets nothing.
bool applyConnectionParameter(DriverSettings& s, const std::string& name,
                              const std::string& value) {
    if (textField(s, name) != nullptr) {
        storeText(s, name, value);
        return true;
    }
    if (isConnectionFlag(name)) {
        // Only the exact lower-case word switches on: "True" is false.
        *boolField(s, name, false) = value == "true";
        return true;
    }
    // DeviceID, StringWidth and the two timeouts end up here: a document that carries them leaves
    // those settings as they are, and the reader logs them under otherPrefix.
    return false;
}

}  // namespace

// Replays the list in document order, so a name given twice ends with its last value. These are
// plain assignments, so applying the list again to the same settings changes nothing further.
void ConnectionParameters::applyTo(DriverSettings& settings) const {
    for (const auto& [name, value] : applied) {
        applyConnectionParameter(settings, name, value);
    }
}

std::string ConnectionParameters::basicURL() const {
    std::string url;
    // Keeps going after a match so that the result is the address applyTo would leave: the last
    // one counts, even when it is empty.
    for (const auto& [name, value] : applied) {
        if (name == "BasicURL") {
            url = value;
        }
    }
    return url;
}

ConnectionParameters readConnectionParameters(Call& call, std::string_view xml,
                                              std::string_view caller,
                                              std::string_view otherPrefix) {
    ConnectionParameters read;
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = nullptr;
    // With a text that does not parse or has another root element, root stays null, the loop does
    // not run, and the caller gets readable false with an empty list.
    if (readXML(doc, xml, XMLSource::Host).ok()) {
        root = doc.FirstChildElement("Parameters");
    }
    read.readable = root != nullptr;
    // Child elements are taken whatever their tag is; only Name and Value count. A missing
    // attribute is read as an empty text, and an empty name sets nothing.
    for (const tinyxml2::XMLElement* parameter = root ? root->FirstChildElement() : nullptr;
         parameter != nullptr; parameter = parameter->NextSiblingElement()) {
        const char* nameAttr = parameter->Attribute("Name");
        const char* valueAttr = parameter->Attribute("Value");
        std::string name = nameAttr != nullptr ? nameAttr : "";
        std::string value = valueAttr != nullptr ? valueAttr : "";
        // Computed here because name and value may be moved into the list below. Both log entries
        // use it in place of the raw value.
        const std::string shown = loggableValue(name, value);

        std::string entry(caller);
        entry.append(" paramName= ").append(name).append(" value=").append(shown);
        writeDebugLog(call, entry);

        // The call's own copy follows the document as it goes, so that a
        // debugOutput among the parameters rules the entries after it.
        if (applyConnectionParameter(call.settings(), name, value)) {
            read.applied.emplace_back(std::move(name), std::move(value));
            continue;
        }
        std::string other(otherPrefix);
        other.append(name).append("=").append(shown);
        writeLog(other);
    }
    return read;
}

ConnectionParameters applyConnectionParameters(Call& call, std::string_view xml,
                                               std::string_view caller,
                                               std::string_view otherPrefix) {
    ConnectionParameters read = readConnectionParameters(call, xml, caller, otherPrefix);
    // Runs only after the whole document has been read. For an unreadable one the list is empty,
    // so nothing is changed.
    call.changeOwnSettings([&](DriverSettings& s) { read.applyTo(s); });
    return read;
}

Outcome methConnectEquipment(Call& call, long parameterCount, std::string_view equipmentType,
                             std::string_view parameters) {
    writeLog("methEquipmentParameters entry  lSizeArray=" + std::to_string(parameterCount));
    writeDebugLog(call, "methEquipmentParameters entry  EquipmentType=", equipmentType,
                  " params=" + maskSecrets(parameters));
    // Up to the checks below, the parameters have reached only the call's copy, so a refused
    // document leaves the session's own settings as they were.
    const ConnectionParameters read = readConnectionParameters(
        call, parameters, "methConnectEquipment", "methConnectEquipment other param! ");
    // A register is never guessed: without its address the connection would go
    // to whatever the defaults point at.
    if (!read.readable) {
        setLastError(call, 3,
                     "ConnectEquipment: параметры подключения не прочитаны: нужен документ XML "
                     "с корневым элементом Parameters");
        return false;
    }
    // Catches an address given as an empty text as well as a missing one, since basicURL returns
    // an empty string for both.
    if (read.basicURL().empty()) {
        setLastError(call, 3,
                     "ConnectEquipment: в параметрах подключения нет адреса кассы (BasicURL)");
        return false;
    }
    call.changeOwnSettings([&](DriverSettings& s) { read.applyTo(s); });
    // The connection's settings are the document's over the defaults: nothing
    // of another register or of what the session was set to before.
    DriverSettings connection;
    read.applyTo(connection);
    return {true, call.session().connect(connection)};
}

void methDisconnectEquipment(const Call& call, std::optional<std::string_view> id) {
    // An id that is no text names no register; the host gets true all the same.
    if (id) {
        call.session().disconnect(*id);
    }
}

}  // namespace velto
