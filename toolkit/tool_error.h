// The error line of the tools: "error: " and the message on standard error,
// after standard output has been flushed, so that the two streams keep their
// order when they go to one place.
#pragma once

__attribute__((format(gnu_printf, 1, 2))) void ToolError(const char* format, ...);
