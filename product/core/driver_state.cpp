#include "core/driver_state.h"

constinit DriverState driverState{};
