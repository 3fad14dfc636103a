#ifndef QV_VARWRAPPER_H
#define QV_VARWRAPPER_H

#include <libobjbind/exobjmapper.h>
#include <libobjbind/mappercmdinterface.h>
#include <libutilkit/enumclass.h>

#include <QString>

#include <cstdint>
#include <type_traits>

// Taken by reference only; callers that pass one include Boost DateTime themselves.
namespace boost {
namespace posix_time {
class ptime;
}
} // namespace boost

namespace qv {

// Refuses a value of a type the binding does not take ("VWB_OP").
[[noreturn]] inline void VWThrowError(const QString& typeName)
{
    throwExObjMapper(QString::fromLatin1("Error, type/value mismatch: cannot accept value from a ") + typeName +
                         QString::fromLatin1(": probably missing template specialisation for constness ") +
                         QString::fromLatin1("and instantiating default implementation."),
                     QString::fromLatin1("VWB_OP"));
}

// Refuses a name or number that is no value of an enumeration ("VWB_VAL").
[[noreturn]] inline void VWThrowWrongValue(const QString& text)
{
    throwExObjMapper(QString::fromLatin1("Wrong value: %1").arg(text), QString::fromLatin1("VWB_VAL"), CONFIG);
}

template <class S>
[[noreturn]] void VWThrowWrongValue(const S& number)
{
    VWThrowWrongValue(QString::number(number));
}

namespace detail {

// Decimal text as an int: an optional sign, then ASCII digits only (no spaces, no other
// characters), within the int range. False, and out untouched, when refused.
inline bool parseDecimalInt(const QString& text, int& out)
{
    const int n = text.size();
    int i = 0;
    const bool negative = n > 0 && text[0] == QLatin1Char('-');
    if (n > 0 && (negative || text[0] == QLatin1Char('+')))
        ++i;
    if (i == n)
        return false;
    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    std::uint32_t magnitude = 0;
    for (; i < n; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return false;
        const std::uint32_t digit = c - '0';
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    out = static_cast<int>(negative ? -std::int64_t(magnitude) : std::int64_t(magnitude));
    return true;
}

} // namespace detail

// Binding of one key to one caller-owned variable.
class VarWrapperBase
{
public:
    virtual ~VarWrapperBase() {}
    virtual void setValue(const QString&) = 0;
    virtual void setValue(const int&) = 0;
    virtual void setValue(const unsigned int&) = 0;
    virtual void setValue(const short&) = 0;
    virtual void setValue(const unsigned short&) = 0;
    virtual void setValue(const float&) = 0;
    virtual void setValue(const double&) = 0;
    virtual void setValue(const bool&) = 0;
    virtual void setValue(const boost::posix_time::ptime&) = 0;
    virtual void serialize(MapperCmdInterface& cmd) = 0;
};

// Binding of a variable of type T (int, unsigned int, double, float or bool). Integer
// kinds are converted with a plain cast and no range check (unsigned from int keeps the
// bits, a short is sign-extended); a bool takes integers (non-zero is true) and bools;
// floating types also take float and double; an int also takes decimal text.
// The variable is not owned and must outlive the wrapper.
template <class T>
class VarWrapper : public VarWrapperBase
{
    static_assert(std::is_same<T, int>::value || std::is_same<T, unsigned int>::value ||
                      std::is_same<T, double>::value || std::is_same<T, float>::value || std::is_same<T, bool>::value,
                  "no binding for this variable type");

public:
    explicit VarWrapper(T& var) : m_var(&var) {}

    void setValue(const QString& v) override
    {
        if constexpr (std::is_same<T, int>::value) {
            if (!detail::parseDecimalInt(v, *m_var))
                VWThrowError(QString::fromLatin1("string"));
        } else {
            VWThrowError(QString::fromLatin1("qstring"));
        }
    }
    void setValue(const int& v) override { _setInteger(v); }
    void setValue(const unsigned int& v) override { _setInteger(v); }
    void setValue(const short& v) override { _setInteger(v); }
    void setValue(const unsigned short& v) override { _setInteger(v); }
    void setValue(const float& v) override { _setReal(v, "float"); }
    void setValue(const double& v) override { _setReal(v, "double"); }
    void setValue(const bool& v) override
    {
        if constexpr (std::is_same<T, bool>::value)
            *m_var = v;
        else
            VWThrowError(QString::fromLatin1("bool"));
    }
    void setValue(const boost::posix_time::ptime&) override { VWThrowError(QString::fromLatin1("ptime")); }

    void serialize(MapperCmdInterface& cmd) override
    {
        const T& v = *m_var;
        cmd.value(v);
    }

private:
    template <class S>
    void _setInteger(S v)
    {
        if constexpr (std::is_same<T, bool>::value)
            *m_var = v != 0;
        else
            *m_var = static_cast<T>(v);
    }
    template <class S>
    void _setReal(S v, const char* typeName)
    {
        if constexpr (std::is_floating_point<T>::value)
            *m_var = static_cast<T>(v);
        else
            VWThrowError(QString::fromLatin1(typeName));
    }

    T* m_var;
};

// Binding of a named enumeration: its name (any letter case) or its number; anything
// that leaves it invalid raises "Wrong value: %1" and leaves it as fromString/fromInt did.
template <>
class VarWrapper<EnumClassBase> : public VarWrapperBase
{
public:
    explicit VarWrapper(EnumClassBase& var) : m_var(&var) {}

    void setValue(const QString& v) override
    {
        m_var->fromString(v);
        if (!m_var->isValid())
            VWThrowWrongValue(v);
    }
    void setValue(const int& v) override { _setNumber(v); }
    void setValue(const unsigned int& v) override { _setNumber(v); }
    void setValue(const short& v) override { _setNumber(v); }
    void setValue(const unsigned short& v) override { _setNumber(v); }
    void setValue(const float&) override { VWThrowError(QString::fromLatin1("float")); }
    void setValue(const double&) override { VWThrowError(QString::fromLatin1("double")); }
    void setValue(const bool&) override { VWThrowError(QString::fromLatin1("bool")); }
    void setValue(const boost::posix_time::ptime&) override { VWThrowError(QString::fromLatin1("ptime")); }

    // An invalid value is written as an empty name.
    void serialize(MapperCmdInterface& cmd) override { cmd.value(m_var->toString()); }

private:
    template <class S>
    void _setNumber(S v)
    {
        m_var->fromInt(static_cast<int>(v));
        if (!m_var->isValid())
            VWThrowWrongValue(v);
    }

    EnumClassBase* m_var;
};

} // namespace qv

#endif
