// The scaling constants of toDecimalDigits, each the extended value nearest to its power of ten.
#pragma once

#include <array>

#include "arithmetic/ext80.h"

namespace number::detail {

// 10^1 .. 10^7 and 10^-1 .. 10^-7; index i holds the power i + 1.
inline constexpr std::array<arithmetic::Ext80, 7> kTenUp1 = {{
    {0xA000000000000000, 0x4002},
    {0xC800000000000000, 0x4005},
    {0xFA00000000000000, 0x4008},
    {0x9C40000000000000, 0x400C},
    {0xC350000000000000, 0x400F},
    {0xF424000000000000, 0x4012},
    {0x9896800000000000, 0x4016},
}};
inline constexpr std::array<arithmetic::Ext80, 7> kTenDown1 = {{
    {0xCCCCCCCCCCCCCCCD, 0x3FFB},
    {0xA3D70A3D70A3D70A, 0x3FF8},
    {0x83126E978D4FDF3B, 0x3FF5},
    {0xD1B71758E219652C, 0x3FF1},
    {0xA7C5AC471B478423, 0x3FEE},
    {0x8637BD05AF6C69B6, 0x3FEB},
    {0xD6BF94D5E57A42BC, 0x3FE7},
}};

// 10^8 .. 10^56 and 10^-8 .. 10^-56; index i holds the power 8 (i + 1).
inline constexpr std::array<arithmetic::Ext80, 7> kTenUp8 = {{
    {0xBEBC200000000000, 0x4019},
    {0x8E1BC9BF04000000, 0x4034},
    {0xD3C21BCECCEDA100, 0x404E},
    {0x9DC5ADA82B70B59E, 0x4069},
    {0xEB194F8E1AE525FD, 0x4083},
    {0xAF298D050E4395D7, 0x409E},
    {0x82818F1281ED44A0, 0x40B9},
}};
inline constexpr std::array<arithmetic::Ext80, 7> kTenDown8 = {{
    {0xABCC77118461CEFD, 0x3FE4},
    {0xE69594BEC44DE15B, 0x3FC9},
    {0x9ABE14CD44753B53, 0x3FAF},
    {0xCFB11EAD453994BA, 0x3F94},
    {0x8B61313BBABCE2C6, 0x3F7A},
    {0xBB127C53B17EC159, 0x3F5F},
    {0xFB158592BE068D2F, 0x3F44},
}};

// 10^64 .. 10^320 and 10^-64 .. 10^-320; index i holds the power 64 (i + 1).
inline constexpr std::array<arithmetic::Ext80, 5> kTenUp64 = {{
    {0xC2781F49FFCFA6D5, 0x40D3},
    {0x93BA47C980E98CE0, 0x41A8},
    {0xE070F78D3927556B, 0x427C},
    {0xAA7EEBFB9DF9DE8E, 0x4351},
    {0x81842F29F2CCE376, 0x4426},
}};
inline constexpr std::array<arithmetic::Ext80, 5> kTenDown64 = {{
    {0xA87FEA27A539E9A5, 0x3F2A},
    {0xDDD0467C64BCE4A1, 0x3E55},
    {0x91FF83775423CC06, 0x3D81},
    {0xC0314325637A193A, 0x3CAC},
    {0xFD00B897478238D1, 0x3BD7},
}};

// 0.1, the factor of the adjustment after scaling.
inline constexpr arithmetic::Ext80 kOneTenth = {0xCCCCCCCCCCCCCCCD, 0x3FFB};

}  // namespace number::detail
