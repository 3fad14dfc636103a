#ifndef QV_LOCATIONINFO_H
#define QV_LOCATIONINFO_H

#include <cstdint>

namespace qv {

// Source location of a log record or an exception. The strings are literals
// (__FILE__, __PRETTY_FUNCTION__) and are never owned.
struct LocationInfo
{
    const char* _fileName;
    const char* _methodName;
    std::int32_t _lineNumber;

    constexpr LocationInfo() : _fileName(nullptr), _methodName(nullptr), _lineNumber(-1) {}
    constexpr LocationInfo(const char* file, const char* method, std::int32_t line)
        : _fileName(file), _methodName(method), _lineNumber(line)
    {}

    const char* getFileName() const { return _fileName ? _fileName : "?"; }
    const char* getMethodName() const { return _methodName ? _methodName : "?"; }
    std::int32_t getLineNumber() const { return _lineNumber; }
    bool isAvailable() const { return _fileName != nullptr; }

    static const LocationInfo locationUnavailable;
};

} // namespace qv

#define QV_LOCATION ::qv::LocationInfo(__FILE__, __PRETTY_FUNCTION__, __LINE__)

#endif
