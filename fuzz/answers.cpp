// The register's ordinary answers, one per path it serves: what the bundled
// simulator answers in a shift of each dialect. The fuzz targets give them to
// every request for which an input brings no answer of its own.
#include <map>
#include <string>

#include "harness.h"

namespace fuzz {

namespace {

const std::map<std::string, std::string, std::less<>>& answers() {
    static const std::map<std::string, std::string, std::less<>> table =
        {
            {"/api012/v1/calcreport.json",
             R"answer({"result":0,"message":"","document":{"cycle":1,"dt":"2026-12-13T14:34:01Z","docNumber":4,"fiscalCode":"4150267810","notSendedDocs":3,"firstNotSendedDoc":1,"firstNotSendedDocDt":"2026-12-13"}})answer"},
            {"/api012/v1/cashboxstatus.json",
             R"answer({"result":0,"message":"","status":{"regNumber":"0000000001012345","fs":{"fsNumber":"9999078900012345","cycle":1,"cycleIsOpen":true,"cycleOpenDt":"2026-12-13T14:34:01Z","receipt":2,"status":{"lastFd":4,"phase":3},"transport":{"messagesCount":4,"firstDocNumber":1,"firstDocDt":"2026-12-13T14:34:01Z"},"currentFfd":"1.2"},"model":{"serial":"00106200000001"},"reg":{"regNumber":"0000000001012345","cashboxFfd":"1.2","fsNumber":"9999078900012345","regDocNumber":0,"regDt":"2026-12-13T14:34:00Z","ownerName":"ООО \"Ромашка\"","ownerInn":"7701234567","address":"г. Москва, ул. Тверская, д. 1","place":"Торговый зал","taxes":1,"offlineMode":false,"useEncription":false,"servicesOnly":false,"excisableProducts":false,"gamesCashbox":false,"lotteryCashbox":false,"fosaCashbox":false,"internetOnly":false,"externalPrinter":false,"autoMode":false,"labledProducts":false,"pawnshop":false,"insurance":false,"agentFlags":0,"boxId":"0","ofdName":"ООО \"ОФД\"","ofdInn":"7704211201","ftsSite":"www.nalog.gov.ru","email":"kassa@example.org"}}})answer"},
            {"/api012/v1/correction.json",
             R"answer({"result":0,"message":"","document":{"cycle":1,"dt":"2026-12-13T14:34:01Z","docNumber":3,"receipt":2,"total":"450.00","change":"0.00","fsNumber":"9999078900012345","ftsSite":"www.nalog.gov.ru","fiscalCode":"218777948"}})answer"},
            {"/api012/v1/cycleclose.json", R"answer({"result":0,"message":"","document":{"cycle":1,"docNumber":5,"dt":"2026-12-13T14:34:01Z","fiscalCode":"984549319","fsIsExpired":false,"fsIsOwerFlow":false,"fsIsNearExpired":false,"receiptsCount":2,"notSendedDocs":4,"firstNotSendedDoc":1,"firstNotSendedDocDt":"2026-12-13","fsCounters":{"debit":{"count":1,"totalAmount":"180.90"},"debitRefund":{"count":0,"totalAmount":"0.00"},"credit":{"count":0,"totalAmount":"0.00"},"creditRefund":{"count":0,"totalAmount":"0.00"},"corrections":{"debit":{"count":1,"totalAmount":"450.00"},"debitRefund":{"count":0,"totalAmount":"0.00"},"credit":{"count":0,"totalAmount":"0.00"},"creditRefund":{"count":0,"totalAmount":"0.00"}}}}})answer"},
            {"/api012/v1/cycleopen.json",
             R"answer({"result":0,"message":"","document":{"cycle":1,"docNumber":1,"dt":"2026-12-13T14:34:01Z","fiscalCode":"3797964803","fsIsExpired":false,"fsIsOwerFlow":false,"fsIsNearExpired":false}})answer"},
            {"/api012/v1/doccopy.json",
             R"answer({"result":0,"message":"","document":{"fd":2}})answer"},
            {"/api012/v1/fsclose.json",
             R"answer({"result":0,"message":"","document":{"docNumber":13,"dt":"2026-12-13T14:34:02Z","fiscalCode":"3250567644"}})answer"},
            {"/api012/v1/introduction.json",
             R"answer({"result":0,"message":"","document":{"sum":"1000.00","cash":"1550.00"}})answer"},
            {"/api012/v1/labelcheck.json",
             R"answer({"result":0,"message":"","document":{"rawLabel":"0104601234567890215aBc1dEf\u001d93Xy9z","gtin":"04601234567890","reqCode2105":0,"st2109":1,"reqResult":15,"quantity":"1","unit":"0","expectedStatus":"1"}})answer"},
            {"/api012/v1/payout.json",
             R"answer({"result":0,"message":"","document":{"sum":"250.50","cash":"1299.50"}})answer"},
            {"/api012/v1/print/filename.bb", R"answer({"result":0,"message":""})answer"},
            {"/api012/v1/receipt.json",
             R"answer({"result":0,"message":"","document":{"cycle":1,"dt":"2026-12-13T14:34:01Z","docNumber":2,"receipt":1,"total":"180.90","change":"0.00","fsNumber":"9999078900012345","ftsSite":"www.nalog.gov.ru","fiscalCode":"2459365426"}})answer"},
            {"/api012/v1/registrate.json",
             R"answer({"result":0,"message":"","document":{"docNumber":12,"dt":"2026-12-13T14:34:02Z","fiscalCode":"2651892072"}})answer"},
            {"/api012/v1/startlabelschecksession.json", R"answer({"result":0,"message":""})answer"},
            {"/api012/v1/xreport.json",
             R"answer({"result":0,"message":"","document":{"cycle":1,"dt":"2026-12-13T14:34:01Z","cycleOpenDt":"2026-12-13T14:34:01Z","receiptsCount":2,"cash":"550.00","cashIn":"0.00","cashOut":"0.00","notSendedDocs":3,"firstNotSendedDoc":1,"fsCounters":{"debit":{"count":1,"totalAmount":"180.90"},"debitRefund":{"count":0,"totalAmount":"0.00"},"credit":{"count":0,"totalAmount":"0.00"},"creditRefund":{"count":0,"totalAmount":"0.00"},"corrections":{"debit":{"count":1,"totalAmount":"450.00"},"debitRefund":{"count":0,"totalAmount":"0.00"},"credit":{"count":0,"totalAmount":"0.00"},"creditRefund":{"count":0,"totalAmount":"0.00"}}}}})answer"},
            {"/cashboxstatus.json",
             R"answer({"protocol":1,"cashboxStatus":{"regNumber":"0000000001012345","serial":"00106200000001","fsNumber":"9999078900012345","fsStatus":{"phase":3},"fSfDfVersion":2,"fdfVersion":2,"regDocNumber":0,"regDate":"2026-12-13","userName":"ООО \"Ромашка\"","userInn":"7701234567","paymentAddress":"г. Москва, ул. Тверская, д. 1","paymentPlace":"Торговый зал","taxes":1,"offlineMode":false,"useEncription":false,"allowServices":false,"excisableProducts":false,"allowGames":false,"allowLotteries":false,"makeBso":false,"internetOnly":false,"externalPrinter":false,"automatMode":false,"labledProducts":false,"pawnshop":false,"insurance":false,"agentFlags":0,"cashBoxNumber":0,"ofdName":"ООО \"ОФД\"","ofdInn":"7704211201","fnsSite":"www.nalog.gov.ru","email":"kassa@example.org","cycleNumber":1,"cycleIsOpen":false,"lastDocNumber":5,"offlineDocsCount":5}})answer"},
            {"/cashboxstatus.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<cashboxStatus>
    <regNumber>0000000001012345</regNumber>
    <cycleNumber>1</cycleNumber>
    <cycleOpened>13 Dec 2026 14:34:01 +0000</cycleOpened>
    <cycleClosed>13 Dec 2026 14:34:01 +0000</cycleClosed>
    <lastCheckNumber>2</lastCheckNumber>
    <cash>129950</cash>
    <fsStatus>
        <fsNumber>9999078900012345</fsNumber>
        <lastDocNumber>5</lastDocNumber>
        <transport>
            <offlineDocsCount>5</offlineDocsCount>
            <firstDocNumber>1</firstDocNumber>
            <firstDocDt>13 Dec 2026 14:34:01 +0000</firstDocDt>
        </transport>
    </fsStatus>
</cashboxStatus>)answer"},
            {"/closefs.json",
             R"answer({"protocol":1,"result":0,"message":"","document":{"docNumber":16,"dt":"2026-12-13T14:34:02Z","fiscalCode":"3250567644"}})answer"},
            {"/cycleclose.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<document>
    <data>
        <docNumber>11</docNumber>
        <fiscprops>
            <prop tag="1000" value="ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ"/>
            <prop tag="1012" value="13 Dec 2026 14:34:01 +0000"/>
            <prop tag="1040" value="11"/>
            <prop tag="1077" value="416607046"/>
            <prop tag="1038" value="2"/>
            <prop tag="1050" value="false"/>
            <prop tag="1051" value="false"/>
            <prop tag="1052" value="false"/>
            <prop tag="1118" value="3"/>
            <prop tag="1097" value="10"/>
        </fiscprops>
    </data>
</document>)answer"},
            {"/cycleopen.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<document>
    <data>
        <docNumber>6</docNumber>
        <fiscprops>
            <prop tag="1000" value="ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"/>
            <prop tag="1012" value="13 Dec 2026 14:34:01 +0000"/>
            <prop tag="1040" value="6"/>
            <prop tag="1077" value="3464065708"/>
            <prop tag="1038" value="2"/>
            <prop tag="1050" value="false"/>
            <prop tag="1051" value="false"/>
            <prop tag="1052" value="false"/>
        </fiscprops>
    </data>
</document>)answer"},
            {"/fiscalcheck.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<document>
    <data>
        <docNumber>7</docNumber>
        <fiscprops>
            <prop tag="1000" value="КАССОВЫЙ ЧЕК"/>
            <prop tag="1012" value="13 Dec 2026 14:34:01 +0000"/>
            <prop tag="1040" value="7"/>
            <prop tag="1077" value="3233656825"/>
            <prop tag="1038" value="2"/>
            <prop tag="1042" value="1"/>
            <prop tag="1020" value="508100"/>
            <prop tag="1060" value="www.nalog.gov.ru"/>
        </fiscprops>
    </data>
</document>)answer"},
            {"/fiscalize.json",
             R"answer({"protocol":1,"result":0,"message":"","document":{"docNumber":15,"dt":"2026-12-13T14:34:02Z","fiscalCode":"1973079003"}})answer"},
            {"/introduction.json",
             R"answer({"result":0,"message":"","document":{"sum":"1000.00","cash":"3704.00"}})answer"},
            {"/payout.json",
             R"answer({"result":0,"message":"","document":{"sum":"250.50","cash":"3453.50"}})answer"},
            {"/printrichtext.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<document>
    <result>0</result>
</document>)answer"},
            {"/xreport.xml",
             R"answer(<?xml version="1.0" encoding="UTF-8"?>
<document>
    <data>
        <fiscprops>
            <prop tag="1000" value="ОТЧЕТ БЕЗ ГАШЕНИЯ"/>
            <prop tag="1038" value="2"/>
            <prop tag="1194">
                <fiscprops/>
                <prop tag="1129">
                    <fiscprops/>
                    <prop tag="1135" value="1"/>
                    <prop tag="1201" value="508100"/>
                </prop>
                <prop tag="1130">
                    <fiscprops/>
                    <prop tag="1135" value="1"/>
                    <prop tag="1201" value="4550"/>
                </prop>
                <prop tag="1131">
                    <fiscprops/>
                    <prop tag="1135" value="0"/>
                    <prop tag="1201" value="0"/>
                </prop>
                <prop tag="1132">
                    <fiscprops/>
                    <prop tag="1135" value="0"/>
                    <prop tag="1201" value="0"/>
                </prop>
                <prop tag="1133">
                    <fiscprops/>
                    <prop tag="1145">
                        <fiscprops/>
                        <prop tag="1135" value="1"/>
                        <prop tag="1201" value="45000"/>
                    </prop>
                    <prop tag="1146">
                        <fiscprops/>
                        <prop tag="1135" value="0"/>
                        <prop tag="1201" value="0"/>
                    </prop>
                    <prop tag="1232">
                        <fiscprops/>
                        <prop tag="1135" value="0"/>
                        <prop tag="1201" value="0"/>
                    </prop>
                    <prop tag="1233">
                        <fiscprops/>
                        <prop tag="1135" value="0"/>
                        <prop tag="1201" value="0"/>
                    </prop>
                </prop>
            </prop>
        </fiscprops>
    </data>
</document>)answer"},
        };
    return table;
}

}  // namespace

std::string ordinaryAnswer(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    const auto found = answers().find(path);
    return found != answers().end() ? found->second : std::string();
}

}  // namespace fuzz
