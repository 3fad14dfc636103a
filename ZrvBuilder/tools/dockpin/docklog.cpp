#include "docklog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <unistd.h>

void dockLog(const char* format, ...)
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    // One write, so that the line is not interleaved with other output.
    std::string line = std::string(stamp) + "." + std::to_string(now.tv_usec / 1000 + 1000).substr(1) + " dockpin[" +
                       std::to_string(getpid()) + "] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void dockLogAt(const char* message, const char* file, int line)
{
    dockLog("\nLog: [%s] File:[%s] Line:[%d]\n\n", message, file, line);
}

void dockFatal(const char* message, const char* file, int line)
{
    dockLogAt(message, file, line);
    std::exit(-1);
}
