#pragma once
// The internet reachability's routes for tests: a table as the kernel lists IPv4 routes, written in
// the sandbox's tmp folder, whose only default route goes over one interface; no IPv6 routes.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Network/Reachability.h"

#include <string>
#include <string_view>

namespace testing_support {

// The only default route over `interface` through `gateway` (the kernel's hexadecimal form). False
// when the table cannot be written.
inline bool routeOnlyOver(const std::string& interface, const std::string& gateway)
{
    const std::string v4 = fnd::Paths::tmp() + "route";
    const std::string table = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n" +
                              interface + "\t00000000\t" + gateway + "\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    if (!fnd::File::writeAtomically(v4, std::string_view(table))) return false;
    net::Reachability::internet().setRouteTablePathsForTesting(v4, fnd::Paths::tmp() + "none");
    return true;
}

}  // namespace testing_support
