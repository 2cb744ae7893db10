// The length of a CAN frame on the wire, in bit times: start of frame to the
// end of the CRC with the stuff bits that the transmitter inserts, then the
// CRC delimiter, the acknowledge slot and delimiter, the end of frame and the
// interframe space.
#pragma once

#include <stdint.h>

#include "sim/hub/simhub.h"

namespace simhub {

// Identifiers above 0x7FF travel in the extended (29-bit) format.
uint32_t FrameBits(const SimFrame& frame);

} // namespace simhub
