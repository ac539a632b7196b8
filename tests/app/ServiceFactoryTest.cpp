// Wire type to service class, for every type the station can be configured with.
#include "app/ServiceFactory.h"
#include "parsers/APService.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The table written out by hand, independently of the code.
std::map<int, ServiceClass> ExpectedTable() {
    std::map<int, ServiceClass> table;
    for (int type : {0, 2, 3, 4, 7, 14, 15, 27, 29, 38, 39, 42, 45, 46, 47, 49, 50, 53, 54, 56, 57, 58, 61,
                     63, 65, 66, 67, 68, 73, 75, 76, 80, 85, 88, 98, 105, 106, 107, 108, 109, 111, 112,
                     113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 125, 126, 127})
        table[type] = ServiceClass::AP;
    for (int type : {13, 48, 51, 52, 62, 64})
        table[type] = ServiceClass::ZCZCNNNN;
    const std::pair<int, ServiceClass> singles[] = {
        {5, ServiceClass::Learfield},   {6, ServiceClass::NOAA},        {9, ServiceClass::CNNWire},
        {12, ServiceClass::MNNWire},    {19, ServiceClass::CBS},        {26, ServiceClass::SportsNet},
        {34, ServiceClass::EFEWire},    {37, ServiceClass::Generic},    {59, ServiceClass::SnapIn},
        {72, ServiceClass::NetIndiana}, {74, ServiceClass::BPartner},   {78, ServiceClass::MBNWire},
        {79, ServiceClass::NPR},        {91, ServiceClass::DataLinkFL}, {93, ServiceClass::CNNWire},
        {95, ServiceClass::LANet},      {100, ServiceClass::NWWS_WMO},  {101, ServiceClass::CBS2},
        {102, ServiceClass::Dyn2ZCZC},  {103, ServiceClass::EMWin},     {104, ServiceClass::Eas},
        {123, ServiceClass::EMWinNoaa}, {124, ServiceClass::APXml},
    };
    for (const auto& [type, cls] : singles)
        table[type] = cls;
    for (int type : {1, 8, 10, 11, 16, 17, 18, 20, 21, 22, 23, 24, 25, 28, 30, 31, 32, 33, 35, 36, 40, 41,
                     43, 44, 55, 60, 69, 70, 71, 77, 81, 82, 83, 84, 86, 87, 89, 90, 92, 94, 96, 97, 99, 110})
        table[type] = ServiceClass::None;
    return table;
}

TEST(ServiceFactoryTest, EveryWireTypeMapsToItsClassOrToNotSupported) {
    const std::map<int, ServiceClass> expected = ExpectedTable();
    ASSERT_EQ(expected.size(), 128u);  // the table names each type 0..127 once
    for (const auto& [type, cls] : expected)
        EXPECT_EQ(ServiceClassOf(type), cls) << "wire type " << type;
    for (int type : {128, 255, 1000, -1, -128})
        EXPECT_EQ(ServiceClassOf(type), ServiceClass::None) << "wire type " << type;
}

TEST(ServiceFactoryTest, BuildsTheAPServiceWithItsWireTypeAndNothingForClassesStillToCome) {
    for (int type = -1; type <= 128; ++type) {
        const std::unique_ptr<CComWireService> service = CreateWireService(type, std::to_string(type) + ",1,9600,N,8,1");
        if (ServiceClassOf(type) == ServiceClass::AP) {
            auto* ap = dynamic_cast<CAPService*>(service.get());
            ASSERT_NE(ap, nullptr) << "wire type " << type;
            EXPECT_EQ(ap->GetWireType(), type);
        } else {
            EXPECT_EQ(service, nullptr) << "wire type " << type;
        }
    }
}

} // namespace
