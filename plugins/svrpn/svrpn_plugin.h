// What the VRPN plug-in's tests reach besides its entries: a seam that
// posts a report for a device under any number, and the live devices.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "plugins/svrpn/vrpn_device.h"

void VrpnTestPost(SVrpn* device, uint64_t number, std::unique_ptr<VrpnReport> report);
std::map<SVrpn*, uint64_t> VrpnTestLive();
