/*
 * Answers the host's questions about the driver and tests whether the register responds. The plain
 * replies are constants or values read from the call's settings; the two connection tests share
 * runStatusTest, which picks the status path, sends the GET and judges the answer. EquipmentTest
 * first takes the host's connection parameters into the settings, so its test runs against those
 * and not the previous ones.
 */
#include "driver/identity.h"

#include <string>
#include <string_view>

#include "driver/settings_methods.h"
#include "formats/document_secrets.h"
#include "records/secrets.h"
#include "transport/http.h"

namespace velto {

std::string methGetVersion() {
    return kDriverVersion;
}

LastErrorRecord methGetLastError(const Call& call) {
    writeDebugLog(call, "methGetLastError entry");
    return call.lastError().get();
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

// The members start out as a passed test, so runStatusTest changes them only on failure. The path
// is kept so that methEquipmentTest can name the resource that was asked.
struct StatusTest {
    bool ok = true;
    std::string description = kTestSuccess;
    std::string path;
    std::string answer;  // deviceTestAnswer
};

// Any answer at all counts as a working register: it is not parsed.
StatusTest runStatusTest(const Call& call) {
    StatusTest test;
    // The setting is read at the moment of the test, so a use105Version taken over just before
    // decides the path: true gives kStatusPath105, false gives kStatusPath12.
    test.path = call.settings().use105Version ? kStatusPath105 : kStatusPath12;
    test.answer = sendGet(call, test.path);
    if (test.answer.empty()) {
        test.ok = false;
        test.description = kTestFailure;
        setLastErrorText(call, kTestFailure);  // the code of an earlier failure stays
    }
    return test;
}

// An answer that is not UTF-8 still gets its line, with U+FFFD where it cannot
// be shown.
void writeWideLine(std::string_view line) {
    writeLogWide(utf8ToWide(toValidUtf8(line)));
}

}  // namespace

std::string methGetDescription() {
    return kDescription;
}

// Nothing is asked of the register here, so the result does not show whether it can be reached;
// methDeviceTest finds that out.
WideString methOpen(const Call& call) {
    writeLog("methOpen entry");
    return call.settings().DeviceID;
}

void methClose(const Call& call) {
    writeDebugLog(call, "methClose entry");
}

ConnectionTest methDeviceTest(const Call& call) {
    writeDebugLog(call, "methDeviceTest entry");
    const StatusTest test = runStatusTest(call);
    writeLogWide(VELTO_WIDE("все хорошечно"));
    return {test.ok, test.description, {}};
}

std::string methGetAdditionalActions(const Call& call) {
    writeDebugLog(call, "methGetAdditionalActions entry");
    return kAdditionalActions;
}

// The list from methGetAdditionalActions is empty, so there is no action to carry out and the call
// ends with its log entry.
void methDoAdditionalAction(const Call& call) {
    writeDebugLog(call, "methDoAdditionalAction entry");
}

std::int32_t methGetLineLength(const Call& call) {
    writeDebugLog(call, "methGetLineLength entry");
    return call.settings().StringWidth;
}

ConnectionTest methEquipmentTest(Call& call, std::string_view parameters) {
    writeDebugLog(call, "methEquipmentTest entry");
    // The document can carry Password and bankPassword, so it goes through maskSecrets before it
    // reaches the log.
    writeDebugLog(call, "methEquipmentTest entry paramValue=" + maskSecrets(parameters));
    // Has to precede the test, which reads use105Version from the call's settings. The new values
    // stay in force even when the register then gives no answer.
    applyConnectionParameters(call, parameters, "methEquipmentTest",
                              "methSetWSParameter other param! ");

    const StatusTest test = runStatusTest(call);
    writeWideLine("before return methEquipmentTest buf=[" + maskSecrets(test.answer) + "]");

    const std::string information = "Проверено подключение к кассе по адресу " +
                                    shownAddress(call.settings().BasicURL) + test.path +
                                    (test.ok ? ": касса ответила." : ": касса не ответила.");
    return {test.ok, test.description, information};
}

void methSetApplicationInformation(const Call& call, std::string_view information) {
    writeDebugLog(call, "methSetApplicationInformation entry");
    // Nothing is kept: the information is only logged.
    writeDebugLog(call, "methSetApplicationInformation entry params=", information);
}

}  // namespace velto
