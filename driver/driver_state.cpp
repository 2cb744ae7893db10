#include "driver/driver_state.h"

constinit DriverState driverState{};
