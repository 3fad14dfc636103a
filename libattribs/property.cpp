/*
 * Turns a typed binding into text by following the pointer that matches its type tag. The tag
 * decides which union member may be read, so tag and pointer must be set together.
 */
#include <libattribs/property.h>

#include <cstdio>

namespace qv {

namespace {

// Numbers are cut after 30 characters, as the stored texts have always been.
constexpr int kNumberBuffer = 31;

template <class... Args>
bool formatNumber(QString& out, const char* format, Args... args)
{
    char buffer[kNumberBuffer];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // A negative count is an encoding error; out then keeps its old value.
    if (n < 0)
        return false;
    out = QString::fromLatin1(buffer);
    return true;
}

} // namespace

Property::Property() : type(T_EMPTY), _isSet(false)
{
    data.any = nullptr;
    _defaultValue.any = nullptr;
}

bool Property::AsString(QString& out) const
{
    switch (type) {
    case T_INT: return formatNumber(out, "%d", *data.i);
    case T_UINT: return formatNumber(out, "%u", *data.u);
    // Hexadecimal bindings live in _hex, not in data: 255 gives "0xff".
    case T_HEXA: return formatNumber(out, "0x%x", *_hex._val);
    case T_FLOAT: return formatNumber(out, "%f", static_cast<double>(*data.f));
    case T_STR: out = *data.s; return true;
    case T_BOOL: out = *data.b ? QStringLiteral("true") : QStringLiteral("false"); return true;
    case T_EMPTY: out = QString(); return true;
    }
    return false;
}

} // namespace qv
