// The wire-type table as the factory and the story files read it.
#include "app/ServiceFactory.h"
#include "capture/ComWireService.h"
#include "parsers/APService.h"
#include "parsers/BPartnerService.h"
#include "parsers/CBS2Service.h"
#include "parsers/CBSService.h"
#include "parsers/CNNWireService.h"
#include "parsers/DataLinkFLService.h"
#include "parsers/Dyn2ZCZCService.h"
#include "parsers/EFEWireService.h"
#include "parsers/EMWinNoaaService.h"
#include "parsers/EMWinService.h"
#include "parsers/EasService.h"
#include "parsers/GenericService.h"
#include "parsers/LANetService.h"
#include "parsers/LearfieldService.h"
#include "parsers/MBNWireService.h"
#include "parsers/MNNWireService.h"
#include "parsers/NOAAService.h"
#include "parsers/NPRService.h"
#include "parsers/NWWS_WMOService.h"
#include "parsers/NetIndianaService.h"
#include "parsers/SnapInService.h"
#include "parsers/SportsNetService.h"
#include "parsers/ZCZCNNNNService.h"
#include "webfeeds/APXmlService.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <typeinfo>

#include "support/ServiceContext.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"

namespace {

TEST(WireTypeTableTest, RowsThatMatter) {
    struct Case {
        int wireType;
        ServiceClass serviceClass;
        const char* name;
        bool feed;
        bool noEndMarker;
        FolderFiles folderFiles;
    };
    const Case cases[] = {
        {0, ServiceClass::AP, "AP", false, false, FolderFiles::Plain},
        {15, ServiceClass::AP, "WIN", false, false, FolderFiles::Plain},
        {75, ServiceClass::AP, "IRN", false, true, FolderFiles::Plain},
        {105, ServiceClass::AP, "METROSRC_FILE", false, true, FolderFiles::Plain},
        {106, ServiceClass::AP, "Unknown", true, false, FolderFiles::Plain},
        {110, ServiceClass::None, "Unknown", false, true, FolderFiles::Plain},
        {111, ServiceClass::AP, "Unknown", true, true, FolderFiles::Plain},
        {124, ServiceClass::APXml, "Unknown", false, true, FolderFiles::WithReferencedFiles},
        {127, ServiceClass::AP, "Unknown", true, true, FolderFiles::WithMp3Companion},
        {1, ServiceClass::None, "Unknown", false, true, FolderFiles::Plain},
        {99, ServiceClass::None, "Unknown", false, true, FolderFiles::Plain},
        {100, ServiceClass::NWWS_WMO, "NWWS_WMO", false, true, FolderFiles::Plain},
        {123, ServiceClass::EMWinNoaa, "Unknown", false, true, FolderFiles::Plain},
        {-1, ServiceClass::None, "Unknown", false, false, FolderFiles::Plain},
        {128, ServiceClass::None, "Unknown", false, false, FolderFiles::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wireType);
        EXPECT_EQ(ServiceClassOf(c.wireType), c.serviceClass);
        EXPECT_STREQ(WireTypeName(c.wireType), c.name);
        EXPECT_EQ(IsFeedType(c.wireType), c.feed);
        EXPECT_EQ(HasNoEndMarker(c.wireType), c.noEndMarker);
        const WireTypeRow* row = FindWireType(c.wireType);
        EXPECT_EQ(row != nullptr ? row->folderFiles : FolderFiles::Plain, c.folderFiles);
    }
    EXPECT_EQ(FindWireType(-1), nullptr);
    EXPECT_EQ(FindWireType(kWireTypeCount), nullptr);
    ASSERT_EQ(WireTypeRows().size(), static_cast<std::size_t>(kWireTypeCount));
}

TEST(WireTypeTableTest, TypesWithoutAClassStayUnsupported) {
    for (int type : {1, 8, 10, 11, 16, 17, 18, 20, 21, 22, 23, 24, 25, 28, 30, 31, 32, 33, 35, 36, 40, 41, 43, 44,
                     55, 60, 69, 70, 71, 77, 81, 82, 83, 84, 86, 87, 89, 90, 92, 94, 96, 97, 99, 110})
        EXPECT_EQ(ServiceClassOf(type), ServiceClass::None) << "wire type " << type;
    for (int type : {0, 2, 3, 4, 7, 14, 15, 27, 29, 38, 39, 42, 45, 46, 47, 49, 50, 53, 54, 56, 57, 58, 61, 63, 65,
                     66, 67, 68, 73, 75, 76, 80, 85, 88, 98, 105, 106, 107, 108, 109, 111, 112, 113, 114, 115, 116,
                     117, 118, 119, 120, 121, 122, 125, 126, 127})
        EXPECT_EQ(ServiceClassOf(type), ServiceClass::AP) << "wire type " << type;
}

TEST(WireTypeTableTest, OnlyTheirRowsReadAnApHeaderVariant) {
    const std::map<int, ApHeader> variants = {
        {15, ApHeader::SlugAfterStx},    {38, ApHeader::SpanishAccents}, {39, ApHeader::SpanishAccents},
        {67, ApHeader::PriorityE},       {75, ApHeader::Irn},            {98, ApHeader::NeedsSynSynSoh},
        {105, ApHeader::NoStartSequence},
    };
    for (int type = -1; type <= kWireTypeCount; ++type) {
        const auto found = variants.find(type);
        const ApHeader expected = found != variants.end() ? found->second : ApHeader::Standard;
        EXPECT_EQ(ApHeaderOf(type), expected) << "wire type " << type;
    }
}

template <typename Service>
bool Is(const CComWireService* service) {
    return dynamic_cast<const Service*>(service) != nullptr;
}

TEST(ServiceFactoryTest, BuildsTheRowsClassWithItsWireTypeAndNothingForUnsupportedTypes) {
    // Some classes make their folders under the base folder.
    testsupport::TempDir dir;
    testsupport::ScopedBaseFolder base(dir.Path());
    const std::map<int, std::function<bool(const CComWireService*)>> classOf = {
        {5, Is<CLearfieldService>},   {9, Is<CCNNWireService>},     {12, Is<CMNNWireService>},
        {19, Is<CCBSService>},        {26, Is<CSportsNetService>},  {34, Is<CEFEWireService>},
        {37, Is<CGenericService>},    {59, Is<CSnapInService>},     {72, Is<CNetIndianaService>},
        {78, Is<CMBNWireService>},    {79, Is<CNPRService>},        {91, Is<CDataLinkFLService>},
        {93, Is<CCNNWireService>},    {101, Is<CCBS2Service>},      {104, Is<CEasService>},
        {124, Is<CAPXmlService>},
    };
    testsupport::ServiceContext station;
    for (int type = -1; type <= kWireTypeCount; ++type) {
        SCOPED_TRACE(type);
        const std::unique_ptr<CComWireService> service =
            CreateWireService(type, std::to_string(type) + ",1,9600,N,8,1", station);
        // A row's class without its factory line would build nothing.
        EXPECT_EQ(service != nullptr, ServiceClassOf(type) != ServiceClass::None);
        if (ServiceClassOf(type) == ServiceClass::AP) {
            EXPECT_NE(dynamic_cast<CAPService*>(service.get()), nullptr);
        }
        if (classOf.contains(type)) {
            EXPECT_TRUE(classOf.at(type)(service.get()));
        }
        if (service) {
            // The snap-in class is built as type 20; start-up then gives it its configured type.
            EXPECT_EQ(service->GetWireType(), type == 59 ? 20 : type);
            EXPECT_EQ(&service->Context(), &station);
            EXPECT_EQ(service->m_bEndMarkerUsed[0], !HasNoEndMarker(type));
        }
    }
}

TEST(ServiceFactoryTest, TheWeatherWiresGetTheirClasses) {
    testsupport::TempDir dir;
    testsupport::ScopedBaseFolder base(dir.Path());
    testsupport::ServiceContext station;
    auto make = [&](int type) { return CreateWireService(type, std::to_string(type) + ",C:\\Feed\\*.TXT", station); };
    for (int type : {13, 48, 51, 52, 62, 64}) {
        const auto service = make(type);
        EXPECT_EQ(typeid(*service), typeid(CZCZCNNNNService)) << type;
    }
    EXPECT_EQ(typeid(*make(6)), typeid(CNOAAService));
    EXPECT_EQ(typeid(*make(74)), typeid(CBPartnerService));
    EXPECT_EQ(typeid(*make(95)), typeid(CLANetService));
    EXPECT_EQ(typeid(*make(100)), typeid(CNWWS_WMOService));
    EXPECT_EQ(typeid(*make(102)), typeid(CDyn2ZCZCService));
    // The file services take the whole value.
    const auto emwin = make(103);
    ASSERT_EQ(typeid(*emwin), typeid(CEMWinService));
    EXPECT_EQ(dynamic_cast<CEMWinService&>(*emwin).m_ProductFolder.m_strFileSpec, "C:\\Feed\\*.TXT");
    const auto noaa = make(123);
    ASSERT_EQ(typeid(*noaa), typeid(CEMWinNoaaService));
    EXPECT_EQ(dynamic_cast<CEMWinNoaaService&>(*noaa).m_ProductFolder.m_strFileSpec, "C:\\Feed\\*.TXT\\*.*");
}

} // namespace
