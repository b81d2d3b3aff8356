/*
 * Maps the index 1..4 onto the four numbered hub address and port fields. One template per kind
 * serves both the const and the non-const accessors.
 */
#include "engine/config/StationConfig.h"

#include <stdexcept>

namespace {
template <class Config>
auto& AddressField(Config& c, int n) {
    switch (n) {
    case 1: return c.IpAddress1;
    case 2: return c.IpAddress2;
    case 3: return c.IpAddress3;
    case 4: return c.IpAddress4;
    }
    // Any other index, such as 0 or 5, throws instead of returning.
    throw std::out_of_range("hub address index");
}
template <class Config>
auto& PortField(Config& c, int n) {
    switch (n) {
    case 1: return c.Port1;
    case 2: return c.Port2;
    case 3: return c.Port3;
    case 4: return c.Port4;
    }
    throw std::out_of_range("hub port index");
}
}  // namespace

std::string& StationConfig::IpAddress(int n) { return AddressField(*this, n); }
const std::string& StationConfig::IpAddress(int n) const { return AddressField(*this, n); }
int& StationConfig::Port(int n) { return PortField(*this, n); }
// The const form returns the port by value.
int StationConfig::Port(int n) const { return PortField(*this, n); }
