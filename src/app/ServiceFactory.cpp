#include "app/ServiceFactory.h"

#include "parsers/APService.h"
#include "webfeeds/APXmlService.h"

#include <cstdint>

std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& /*value*/, IServiceContext& context) {
    // One line per class; a class not listed here leaves its types unsupported.
    switch (ServiceClassOf(wireType)) {
    case ServiceClass::AP:
        return std::make_unique<CAPService>(context, static_cast<std::uint16_t>(wireType));
    case ServiceClass::APXml:
        return std::make_unique<CAPXmlService>(context, static_cast<std::uint16_t>(wireType));
    default:
        return nullptr;
    }
}
