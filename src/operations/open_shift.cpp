#include "operations/operation_support.h"
#include "operations/shift.h"
#include "platform/host_values.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/settings.h"
#include "transport/document.h"
#include "transport/http.h"

using tinyxml2::XMLElement;

namespace {

constexpr const char* kOpenShiftName = "OpenShift";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

bool methOpenShiftv12(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methOpenShiftv12 entry");

    const std::string input = readTextArg(params, count, 1);
    writeDebugLog("cycleopen inputDocStr= " + input);
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(kOpenShiftName, cashier, false)) {
        return false;
    }
    const std::string body = cashierJSONBody(cashier.name);

    const std::string path = std::string("/api012/v1/cycleopen.json") +
                             (config.needPrintCycleOpen ? "?silent=false" : "?silent=true") +
                             clientIdQuery("&");
    Exchange exchange = Exchange::NotSent;
    const std::string answer =
        sendPostJSON(config.BasicURL, path, body, config.Login, config.Password, &exchange);
    if (answer.empty()) {
        return processHttpError("OpenShift empty answer ", exchange);
    }

    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (!parsed) {
        return processUnreadableAnswer(reason, kOpenShiftName);
    }
    const Json& cycleopen = *parsed;

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    setBoolAttr(parameters, "FNError", getJSONBool(cycleopen, "document", "fsIsExpired", false));
    setBoolAttr(parameters, "FNOverflow",
                getJSONBool(cycleopen, "document", "fsIsOwerFlow", false));
    setBoolAttr(parameters, "FNFail", getJSONBool(cycleopen, "document", "fsIsNearExpired", false));

    // Only an explicit 0 confirms the opening; an answer without "result" may be
    // anything and must not be reported as an open shift, nor as a shift that
    // the register refused to open.
    const std::optional<std::int32_t> result = readJSONResult(cycleopen);
    if (!result) {
        return processUnreadableAnswer("", kOpenShiftName);
    }
    if (*result != 0) {
        return processJSONError("", kOpenShiftName, "");
    }

    setIntAttr(parameters, "ShiftNumber", getJSONInt(cycleopen, "document", "cycle", 0));
    setIntAttr(parameters, "CheckNumber", getJSONInt(cycleopen, "document", "docNumber", 0));
    const std::string dt = getJSONString(cycleopen, "document", "dt");
    setTextAttr(parameters, "DateTime",
                formatDateTime(parseDateTime(dt, "%Y-%m-%dT%H:%M:%SZ"), kOutputTimePattern));
    setIntAttr(parameters, "ShiftState", 2);

    const std::string text = out.text();
    handOverOutput(params, count, memory, text);
    writeDebugLog("OpenShift output document " + text);
    return true;
}

bool methOpenShiftv105(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methOpenShiftv105 entry");

    const std::string input = readTextArg(params, count, 1);
    writeDebugLog("cycleopen105 inputDocStr= " + input);
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(kOpenShiftName, cashier, true)) {
        return false;
    }
    const std::string body = cashierXMLBody("document", config.needPrintCycleOpen, cashier);

    const std::string path =
        "/cycleopen.xml?" + clientIdQuery("&") + (config.needPrintCycleOpen ? "&print=1" : "");
    Exchange exchange = Exchange::NotSent;
    const std::string answer =
        postURLXML(config.BasicURL, path, body, config.Login, config.Password, &exchange);
    if (answer.empty()) {
        return processHttpError(kOpenShiftName, exchange);
    }

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    setTextAttr(parameters, "FNError", "false");
    setTextAttr(parameters, "FNOverflow", "false");
    setTextAttr(parameters, "FNFail", "false");

    tinyxml2::XMLDocument cycleopen;
    if (const XMLReading read = readXML(cycleopen, answer, XMLSource::Register); !read.ok()) {
        return processUnreadableAnswer(read.pastBound ? read.description : "", kOpenShiftName);
    }
    const XMLElement* document = cycleopen.FirstChildElement("document");
    if (document == nullptr) {
        writeLog("OpenShift document is null !!!");
        setLastError(1, "При открытии смены получен пустой документ");
        addMayHaveActedRemark();
        return false;
    }
    const XMLElement* data = document->FirstChildElement("data");
    if (data == nullptr) {
        writeLog("OpenShift data is null !!!");  // the answer itself is logged as it came
        // A refusal: the register's own description and code reach the host. An
        // answer that describes nothing must still not leave an earlier error.
        setLastError(3, "OpenShift: ответ кассы не содержит данных документа (data)");
        if (!carriesErrorDescription(document)) {
            addMayHaveActedRemark();
        }
        return processErrorMessageFromXMLAnswer(document);
    }
    const XMLElement* fiscprops = data->FirstChildElement("fiscprops");
    const XMLElement* firstProp =
        fiscprops != nullptr ? fiscprops->FirstChildElement("prop") : nullptr;
    if (firstProp == nullptr) {
        writeLog("OpenShift prop is null !!!");
        // Not left to an earlier, unrelated error text: the shift state is unknown now.
        setLastError(3,
                     "OpenShift: ответ кассы не содержит фискальных реквизитов (fiscprops/prop)");
        addMayHaveActedRemark();
        return false;
    }

    writeDebugLog("OpenShift after fiscprops reading");
    const std::string documentTime = walkShiftFiscalProps(firstProp, parameters);

    setIntAttr(parameters, "CheckNumber", getXMLInt(&cycleopen, "document", "data", "docNumber"));
    setTextAttr(parameters, "DateTime",
                formatDateTime(parseDateTime105(documentTime), kOutputTimePattern));
    setIntAttr(parameters, "ShiftState", 2);

    const std::string text = out.text();
    handOverOutput(params, count, memory, text);
    writeDebugLog("OpenShift output document " + text);
    return true;
}
