// The host's documents of the calls whose register answers are fuzzed, and the
// first inputs of the host documents' target: ordinary documents of a shift.
#pragma once

namespace fuzz {

// The cashier of the shift calls.
inline constexpr const char* kCashier = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<InputParameters>
    <Parameters CashierName="Иванова Анна" CashierINN="500100732259"/>
</InputParameters>)xml";

// A sale with a marked position.
inline constexpr const char* kSale12 = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
    <Parameters CashierName="Иванова Анна" CashierINN="500100732259" OperationType="1" TaxationSystem="0" CustomerEmail="buyer@example.com" SaleAddress="г. Москва, ул. Примерная, д. 1" SaleLocation="Магазин «Пример»"/>
    <Positions>
        <FiscalString Name="Хлеб ржаной" Quantity="2" PriceWithDiscount="45.50" AmountWithDiscount="91.00" DiscountAmount="0" Department="1" VATRate="10" VATAmount="8.27" PaymentMethod="4" CalculationSubject="1" MeasureOfQuantity="0"/>
        <FiscalString Name="Молоко 3,2% 1 л" Quantity="1" PriceWithDiscount="89.90" AmountWithDiscount="89.90" DiscountAmount="0" Department="1" VATRate="10" VATAmount="8.17" PaymentMethod="4" CalculationSubject="33" MeasureOfQuantity="0" MarkingCode="MDEwNDYwMTIzNDU2Nzg5MDIxNWFCYzFkRWYdOTNYeTl6"/>
        <TextString Text="Спасибо за покупку!"/>
    </Positions>
    <Payments Cash="100.00" ElectronicPayment="80.90" PrePayment="0" PostPayment="0" Barter="0"/>
</CheckPackage>)xml";

// A sale of the format 1.05 service, with a marking code and a barcode.
inline constexpr const char* kSale105 = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
    <Parameters CashierName="Иванова Анна" OperationType="1" PaymentType="1" TaxationSystem="1" CustomerEmail="buyer@example.com" CustomerPhone="+79990001122"/>
    <Positions>
        <FiscalString Name="Хлеб ржаной" Quantity="2" PriceWithDiscount="45.50" AmountWithDiscount="91.00" VATRate="10" PaymentMethod="4" CalculationSubject="1" MeasureOfQuantity="шт"/>
        <TextString Text="Дисконтная карта: 00002345"/>
        <FiscalString Name="Кроссовки беговые" Quantity="1" PriceWithDiscount="4990.00" AmountWithDiscount="4990.00" VATRate="20" PaymentMethod="4" CalculationSubject="1" MeasureOfQuantity="шт">
            <GoodCodeData MarkingCode="MDEwNDYwMTIzNDU2Nzg5MDIxNWFCYzFkRWYdOTNYeTl6"/>
        </FiscalString>
        <Barcode BarcodeType="EAN13" Barcode="2000021262157"/>
    </Positions>
    <Payments Cash="1000.00" ElectronicPayment="4081.00"/>
</CheckPackage>)xml";

// A correction receipt.
inline constexpr const char* kCorrection = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
    <Parameters CashierName="Иванова Анна" CashierINN="500100732259" OperationType="1" TaxationSystem="0">
        <CorrectionData Type="0" Date="2024-05-14T00:00:00" Number="" Description="Продажа не была пробита"/>
    </Parameters>
    <Positions>
        <FiscalString Name="Кофе в зернах 250 г" Quantity="1" PriceWithDiscount="450.00" AmountWithDiscount="450.00" VATRate="20" VATAmount="75.00" PaymentMethod="4" CalculationSubject="1" MeasureOfQuantity="0"/>
    </Positions>
    <Payments Cash="450.00"/>
</CheckPackage>)xml";

// A marking-code check of the code that kSale12 sells.
inline constexpr const char* kRequestKM = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<RequestKM GUID="6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b" WaitForResult="true" MarkingCode="MDEwNDYwMTIzNDU2Nzg5MDIxNWFCYzFkRWYdOTNYeTl6" PlannedStatus="1" Quantity="1" MeasureOfQuantity="0"/>)xml";

// A registration.
inline constexpr const char* kParametersFiscal = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ParametersFiscal CashierName="Иванова Анна" CashierINN="500100732259"
    KKTNumber="0000000002054321" CompanyName="ИП Петров Пётр Петрович" INN="500100732259"
    SaleAddress="г. Тверь, ул. Советская, д. 5" SaleLocation="Магазин &quot;У дома&quot;"
    TaxationSystems="1,5" RegistrationReasonCode="3" AgentTypes="5"
    IsOffline="false" IsEncrypted="true" IsAutomatic="false" IsAutomaticPrinter="false"
    BSOSing="false" IsOnline="false" IsExcisable="true" IsMarking="true" IsService="false"
    IsGambling="false" IsLottery="false" IsPawnshop="false" IsAssurance="false"
    OFDCompany="ООО &quot;ОФД&quot;" OFDCompanyINN="7704211201" FNSURL="www.nalog.gov.ru"
    SenderEmail="petrov@example.org"/>)xml";

// A text with a QR code.
inline constexpr const char* kTextDocument = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Document>
    <Positions>
        <TextString Text="Спасибо за покупку!"/>
        <TextString Text="Оставьте отзыв о магазине:"/>
        <Barcode Type="QR" ValueBase64="aHR0cHM6Ly9leGFtcGxlLnJ1L290enl2"/>
    </Positions>
</Document>)xml";

// The connection parameters.
inline constexpr const char* kConnection = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Parameters>
    <Parameter Name="BasicURL" Value="http://127.0.0.1:8088"/>
    <Parameter Name="Login" Value="su"/>
    <Parameter Name="Password" Value="47"/>
    <Parameter Name="ClientID" Value=""/>
    <Parameter Name="use105Version" Value="false"/>
    <Parameter Name="needPrintCycleOpen" Value="false"/>
    <Parameter Name="needPrintCycleClose" Value="false"/>
    <Parameter Name="equiring" Value="false"/>
    <Parameter Name="debugOutput" Value="true"/>
</Parameters>)xml";

}  // namespace fuzz
