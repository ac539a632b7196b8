/*
 * Builds the wire service object for a configured wire type. ServiceClassOf picks the type's
 * class, and the switch makes that class's service with the shared context. Some classes also get
 * the wire type or the whole "Service%u" value. A class with no case gives null.
 */
#include "app/ServiceFactory.h"

#include "app/FeedReaders.h"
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

#include <cstdint>

std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& value, IServiceContext& context) {
    // For a type in 0..127 this cast keeps its value. Only AP, ZCZCNNNN and APXml get the 16-bit
    // copy; CNNWire takes the int as it came.
    const auto type = static_cast<std::uint16_t>(wireType);
    // One line per class; a class not listed here leaves its types unsupported.
    switch (ServiceClassOf(wireType)) {
    // AP alone also gets a feed reader, made by CreateFeedReader from the same wire type and
    // context, so one service class can read different feeds.
    case ServiceClass::AP: return std::make_unique<CAPService>(context, type, CreateFeedReader(wireType, context));
    case ServiceClass::Learfield: return std::make_unique<CLearfieldService>(context);
    case ServiceClass::CNNWire: return std::make_unique<CCNNWireService>(context, wireType);
    case ServiceClass::MNNWire: return std::make_unique<CMNNWireService>(context);
    case ServiceClass::CBS: return std::make_unique<CCBSService>(context);
    case ServiceClass::SportsNet: return std::make_unique<CSportsNetService>(context);
    case ServiceClass::EFEWire: return std::make_unique<CEFEWireService>(context);
    // Generic, Eas, EMWin and EMWinNoaa get the whole value, not only its leading number, so they
    // see everything after the type as well.
    case ServiceClass::Generic: return std::make_unique<CGenericService>(context, value);
    case ServiceClass::SnapIn: return std::make_unique<CSnapInService>(context);
    case ServiceClass::NetIndiana: return std::make_unique<CNetIndianaService>(context);
    case ServiceClass::MBNWire: return std::make_unique<CMBNWireService>(context);
    case ServiceClass::NPR: return std::make_unique<CNPRService>(context);
    case ServiceClass::DataLinkFL: return std::make_unique<CDataLinkFLService>(context);
    case ServiceClass::CBS2: return std::make_unique<CCBS2Service>(context);
    case ServiceClass::Eas: return std::make_unique<CEasService>(context, value);
    case ServiceClass::ZCZCNNNN: return std::make_unique<CZCZCNNNNService>(context, type);
    case ServiceClass::NOAA: return std::make_unique<CNOAAService>(context);
    case ServiceClass::NWWS_WMO: return std::make_unique<CNWWS_WMOService>(context);
    case ServiceClass::LANet: return std::make_unique<CLANetService>(context);
    case ServiceClass::BPartner: return std::make_unique<CBPartnerService>(context);
    case ServiceClass::Dyn2ZCZC: return std::make_unique<CDyn2ZCZCService>(context);
    case ServiceClass::EMWin: return std::make_unique<CEMWinService>(context, value);
    case ServiceClass::EMWinNoaa: return std::make_unique<CEMWinNoaaService>(context, value);
    case ServiceClass::APXml: return std::make_unique<CAPXmlService>(context, type);
    // Null here makes CreateService write its "not supported" line. No slot is filled and no input
    // is opened for that service, but its line is still listed.
    default: return nullptr;
    }
}
