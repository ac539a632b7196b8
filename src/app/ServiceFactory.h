#pragma once
#include <memory>
#include <string>

class CComWireService;

// The service class each wire type is captured with.
enum class ServiceClass {
    None,  // not supported
    AP,
    Learfield,
    NOAA,
    CNNWire,
    MNNWire,
    ZCZCNNNN,
    CBS,
    SportsNet,
    EFEWire,
    Generic,
    SnapIn,
    NetIndiana,
    BPartner,
    MBNWire,
    NPR,
    DataLinkFL,
    LANet,
    NWWS_WMO,
    CBS2,
    Dyn2ZCZC,
    EMWin,
    Eas,
    EMWinNoaa,
    APXml,
};

// The class of a wire type; None for the unsupported types, anything above 127 and below 0.
ServiceClass ServiceClassOf(int wireType);

// A new service for the wire type, built as its class expects (value is the whole "Service%u"
// value, which some classes take); null when the type has no class that can be built.
std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& value);
