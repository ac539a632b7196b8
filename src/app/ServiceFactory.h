#pragma once
#include <memory>
#include <string>

#include "capture/WireTypes.h"

class CComWireService;
class IServiceContext;

// A new service for the wire type, of its row's class (value is the whole "Service%u" value, which
// some classes take); null for the unsupported types and anything outside 0..127.
std::unique_ptr<CComWireService> CreateWireService(int wireType, const std::string& value, IServiceContext& context);
