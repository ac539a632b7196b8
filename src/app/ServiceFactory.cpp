#include "app/ServiceFactory.h"

#include "parsers/APService.h"
#include "parsers/BPartnerService.h"
#include "parsers/Dyn2ZCZCService.h"
#include "parsers/EMWinNoaaService.h"
#include "parsers/EMWinService.h"
#include "parsers/LANetService.h"
#include "parsers/NOAAService.h"
#include "parsers/NWWS_WMOService.h"
#include "parsers/ZCZCNNNNService.h"

#include <cstdint>

std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& value, IServiceContext& context) {
    const auto type = static_cast<std::uint16_t>(wireType);
    // One line per class; a class not listed here leaves its types unsupported.
    switch (ServiceClassOf(wireType)) {
    case ServiceClass::AP: return std::make_unique<CAPService>(context, type);
    case ServiceClass::ZCZCNNNN: return std::make_unique<CZCZCNNNNService>(context, type);
    case ServiceClass::NOAA: return std::make_unique<CNOAAService>(context);
    case ServiceClass::NWWS_WMO: return std::make_unique<CNWWS_WMOService>(context);
    case ServiceClass::LANet: return std::make_unique<CLANetService>(context);
    case ServiceClass::BPartner: return std::make_unique<CBPartnerService>(context);
    case ServiceClass::Dyn2ZCZC: return std::make_unique<CDyn2ZCZCService>(context);
    case ServiceClass::EMWin: return std::make_unique<CEMWinService>(context, value);
    case ServiceClass::EMWinNoaa: return std::make_unique<CEMWinNoaaService>(context, value);
    default: return nullptr;
    }
}
