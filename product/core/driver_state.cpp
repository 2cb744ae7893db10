// The one DriverState of the process, with its initial values from load.
#include "core/driver_state.h"

constinit DriverState driverState{};
