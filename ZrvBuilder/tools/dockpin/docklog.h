#ifndef DOCKPIN_DOCKLOG_H
#define DOCKPIN_DOCKLOG_H

// One line on standard error, prefixed with the time and the process as the system log does.
void dockLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the message with its source location, then ends the process with status -1.
[[noreturn]] void dockFatal(const char* message, const char* file, int line);

#define DOCK_LOG_FATAL(message) dockFatal((message), __FILE__, __LINE__)

// Logs the message with its source location and goes on.
void dockLogAt(const char* message, const char* file, int line);

#define DOCK_LOG_AT(message) dockLogAt((message), __FILE__, __LINE__)

#endif
