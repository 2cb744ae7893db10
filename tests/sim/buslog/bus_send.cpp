// tools_bus_send: sends the frames given as arguments on the simulated bus,
// each written as in a candump log line: ID#DATA, e.g. 123#112233 (standard
// identifiers have 3 hexadecimal digits, extended ones 8).
#include <cstdio>
#include <string_view>

#include "toolkit/can_frame.h"
#include "toolkit/number_text.h"
#include "sim/hub/simhub.h"

namespace {

bool ParseFrame(std::string_view text, SimFrame& frame)
{
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        return false;
    }
    const std::string_view data = text.substr(hash + 1);
    if (data.size() % 2 != 0 || data.size() / 2 > kMaxFrameData) {
        return false;
    }
    std::uint32_t value = 0;
    if (ParseNumber(text.substr(0, hash), NumberBase::Hexadecimal, kMaxExtendedId, value) != NumberParse::Ok) {
        return false;
    }
    frame = {};
    frame.id = value;
    frame.dlc = static_cast<std::uint8_t>(data.size() / 2);
    for (std::size_t i = 0; i < frame.dlc; ++i) {
        if (ParseNumber(data.substr(2 * i, 2), NumberBase::Hexadecimal, 0xFF, value) != NumberParse::Ok) {
            return false;
        }
        frame.data[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int port = simhub_port_open("tools_bus_send");
    if (port < 0) {
        std::fprintf(stderr, "error: cannot attach to the simulated CAN bus\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        SimFrame frame{};
        if (!ParseFrame(argv[i], frame)) {
            std::fprintf(stderr, "error: '%s' is not a frame ID#DATA\n", argv[i]);
            status = 2;
            break;
        }
        if (simhub_port_send(port, &frame) != SIM_SEND_DONE) {
            std::fprintf(stderr, "error: could not send %s\n", argv[i]);
            status = 1;
            break;
        }
    }
    simhub_port_close(port);
    return status;
}
