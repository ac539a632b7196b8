#include "app/ServiceFactory.h"

#include "parsers/APService.h"

#include <cstdint>

ServiceClass ServiceClassOf(int wireType) {
    switch (wireType) {
    case 0: case 2: case 3: case 4: case 7: case 14: case 15: case 27: case 29: case 38: case 39:
    case 42: case 45: case 46: case 47: case 49: case 50: case 53: case 54: case 56: case 57:
    case 58: case 61: case 63: case 65: case 66: case 67: case 68: case 73: case 75: case 76:
    case 80: case 85: case 88: case 98: case 105: case 106: case 107: case 108: case 109:
    case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119:
    case 120: case 121: case 122: case 125: case 126: case 127:
        return ServiceClass::AP;
    case 5: return ServiceClass::Learfield;
    case 6: return ServiceClass::NOAA;
    case 9: case 93: return ServiceClass::CNNWire;
    case 12: return ServiceClass::MNNWire;
    case 13: case 48: case 51: case 52: case 62: case 64: return ServiceClass::ZCZCNNNN;
    case 19: return ServiceClass::CBS;
    case 26: return ServiceClass::SportsNet;
    case 34: return ServiceClass::EFEWire;
    case 37: return ServiceClass::Generic;
    case 59: return ServiceClass::SnapIn;
    case 72: return ServiceClass::NetIndiana;
    case 74: return ServiceClass::BPartner;
    case 78: return ServiceClass::MBNWire;
    case 79: return ServiceClass::NPR;
    case 91: return ServiceClass::DataLinkFL;
    case 95: return ServiceClass::LANet;
    case 100: return ServiceClass::NWWS_WMO;
    case 101: return ServiceClass::CBS2;
    case 102: return ServiceClass::Dyn2ZCZC;
    case 103: return ServiceClass::EMWin;
    case 104: return ServiceClass::Eas;
    case 123: return ServiceClass::EMWinNoaa;
    case 124: return ServiceClass::APXml;
    default: return ServiceClass::None;
    }
}

std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& /*value*/) {
    // For now only CAPService exists; every other class answers "not supported" until it joins.
    switch (ServiceClassOf(wireType)) {
    case ServiceClass::AP:
        return std::make_unique<CAPService>(static_cast<std::uint16_t>(wireType));
    default:
        return nullptr;
    }
}
