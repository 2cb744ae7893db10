// sim_port_holder COUNT OWNER: holds COUNT ports of its bus under the owner
// name OWNER, says so with its process id, and lets them go when its
// standard input ends. A full bus for the tests of the tools' refusals.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "sim/hub/simhub.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sim_port_holder COUNT OWNER\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    int ports[SIMHUB_MAX_PORTS];
    for (int i = 0; i < count && i < SIMHUB_MAX_PORTS; ++i) {
        ports[i] = simhub_port_open(argv[2]);
        if (ports[i] < 0) {
            char why[SIMHUB_REFUSAL_SIZE];
            simhub_port_open_refusal(why, sizeof why);
            std::fprintf(stderr, "error: %s\n", why);
            return 1;
        }
    }
    std::printf("holding %d ports as process %lu\n", count, static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    for (int i = 0; i < count && i < SIMHUB_MAX_PORTS; ++i) {
        simhub_port_close(ports[i]);
    }
    return 0;
}
