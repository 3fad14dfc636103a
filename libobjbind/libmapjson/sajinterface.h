#ifndef QV_SAJINTERFACE_H
#define QV_SAJINTERFACE_H

#include <string>

namespace qv {

// Receiver of the JSON reader's events, in text order. Keys and strings arrive
// decoded: escapes resolved, \uXXXX as UTF-8 bytes. Every default does nothing.
class SajInterface
{
public:
    virtual ~SajInterface() {}
    virtual void handleBeginObject() {}
    virtual void handleEndObject() {}
    virtual void handleBeginArray() {}
    virtual void handleEndArray() {}
    virtual void handleKey(const std::string&) {}
    virtual void handleString(const std::string&) {}
    virtual void handleInt(int) {}
    virtual void handleDouble(double) {}
    virtual void handleBool(bool) {}
    virtual void handleNull() {}
    // Not sent by the reader.
    virtual void handleEndValue() {}
};

} // namespace qv

#endif
