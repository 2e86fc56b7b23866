#include "driver/identity.h"

#include <string>
#include <string_view>

#include "driver/settings_methods.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/secrets.h"
#include "records/settings.h"
#include "transport/http.h"

bool methGetVersion(tVariant* result, IMemoryManager* memory) {
    putHostUtf8(kDriverVersion, result, memory);
    return true;
}

std::int32_t methGetLastError(tVariant* params, long count, IMemoryManager* memory) {
    writeDebugLog("methGetLastError entry");
    const LastErrorRecord record = lastError();
    putHostUtf8(record.text, outParam(params, count, 0), memory);
    return record.code;
}

namespace {

constexpr const char* kTestSuccess = "Тест прошел успешно";
constexpr const char* kTestFailure = "Ошибка проверки статуса кассы! Возвращен пустой ответ.";
constexpr const char* kStatusPath105 = "/cashboxstatus.json";
constexpr const char* kStatusPath12 = "/api012/v1/cashboxstatus.json";

// One line, spaced exactly as the host's configurations have always received it.
constexpr const char* kDescription =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<DriverDescription  Name = \"Драйвер ККТ Велто/Veviro\""
    " Description = \"Драйвер ККТ Велто/Veviro ФФД 1.2\""
    "  EquipmentType = \"ККТ\""
    "  IntegrationComponent = \"false\""
    "  MainDriverInstalled = \"true\""
    "  DriverVersion = \"1.0.0.32\""
    "  IntegrationComponentVersion = \"1.0.0.32\""
    "  DownloadURL = \"\""
    " LogIsEnabled = \"true\""
    "  LogPath = \"%temp%\\VeltoAddInNativeLog.txt\"/>";

constexpr const char* kAdditionalActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Actions> </Actions>";

struct StatusTest {
    bool ok = true;
    std::string description = kTestSuccess;
    std::string path;
    std::string answer;  // deviceTestAnswer
};

// Any answer at all counts as a working register: it is not parsed.
StatusTest runStatusTest() {
    const DriverSettings& s = settings();
    StatusTest test;
    test.path = s.use105Version ? kStatusPath105 : kStatusPath12;
    test.answer = sendGet(s.BasicURL, test.path, s.Login, s.Password);
    if (test.answer.empty()) {
        test.ok = false;
        test.description = kTestFailure;
        setLastErrorText(kTestFailure);  // the code of an earlier failure stays
    }
    return test;
}

// An answer that is not UTF-8 still gets its line, with U+FFFD where it cannot
// be shown.
void writeWideLine(std::string_view line) {
    writeLogWide(utf8ToWide(toValidUtf8(line)));
}

}  // namespace

bool methGetDescription(tVariant* params, IMemoryManager* memory) {
    putHostUtf8(kDescription, outParam(params, params != nullptr ? 1 : 0, 0), memory);
    return true;
}

bool methOpen(tVariant* params, long count, IMemoryManager* memory) {
    writeLog("methOpen entry");
    putHostText(settings().DeviceID.c_str(), outParam(params, count, 0), memory);
    return true;
}

bool methClose(tVariant*, long) {
    writeDebugLog("methClose entry");
    return true;
}

bool methDeviceTest(tVariant* params, long count, IMemoryManager* memory) {
    writeDebugLog("methDeviceTest entry");
    const StatusTest test = runStatusTest();
    writeLogWide(VELTO_WIDE("все хорошечно"));
    putHostUtf8(test.description, outParam(params, count, 0), memory);
    putHostUtf8("", outParam(params, count, 1), memory);
    return test.ok;
}

bool methGetAdditionalActions(tVariant* params, long count, IMemoryManager* memory) {
    writeDebugLog("methGetAdditionalActions entry");
    putHostUtf8(kAdditionalActions, outParam(params, count, 0), memory);
    return true;
}

bool methDoAdditionalAction(tVariant*, long) {
    writeDebugLog("methDoAdditionalAction entry");
    return true;
}

bool methGetLineLength(tVariant* params, long count) {
    writeDebugLog("methGetLineLength entry");
    putHostInt(outParam(params, count, 1), settings().StringWidth);
    return true;
}

bool methEquipmentTest(tVariant* params, long count, IMemoryManager* memory) {
    const std::string parameters = readTextArg(params, count, 1, "ConnectionParameters");
    writeDebugLog("methEquipmentTest entry");
    writeDebugLog("methEquipmentTest entry paramValue=" + maskSecrets(parameters));
    applyConnectionParameters(parameters, "methEquipmentTest", "methSetWSParameter other param! ");

    const StatusTest test = runStatusTest();
    writeWideLine("before return methEquipmentTest buf=[" + maskSecrets(test.answer) + "]");

    const std::string information = "Проверено подключение к кассе по адресу " +
                                    shownAddress(settings().BasicURL) + test.path +
                                    (test.ok ? ": касса ответила." : ": касса не ответила.");
    putHostUtf8(test.description, outParam(params, count, 2), memory);
    // The address came from the host's parameters, where a character reference
    // can stand for something that is no text; it is only shown here.
    putHostUtf8Replacing(information, outParam(params, count, 3), memory);
    return test.ok;
}

bool methSetApplicationInformation(tVariant* params, long count, IMemoryManager*) {
    writeDebugLog("methSetApplicationInformation entry");
    // Nothing is kept: the information is read for the log, and only when it is written.
    if (settings().debugOutput) {
        writeLog("methSetApplicationInformation entry params=" +
                 readLoggedTextArg(params, count, 0));
    }
    return true;
}
