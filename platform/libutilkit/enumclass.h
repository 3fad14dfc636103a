#ifndef QV_ENUMCLASS_H
#define QV_ENUMCLASS_H

#include <QString>

#include <boost/operators.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

// Interface through which the object mapper reads and writes any named enumeration.
class EnumClassBase
{
public:
    virtual ~EnumClassBase() {}
    virtual void fromInt(int value) = 0;
    virtual void fromString(const QString& name) = 0;
    virtual QString toString() const = 0;
    virtual bool isValid() const = 0;
};

// Boolean test of T through T::booleanTest(); explicit, so it never competes with a
// numeric conversion of T.
template <class T>
class SafeBool
{
public:
    explicit operator bool() const { return static_cast<const T&>(*this).booleanTest(); }

protected:
    ~SafeBool() = default;
};

// Value and name pairs listed by an enumeration type.
using EnumClassNames = std::vector<std::pair<int, const char*>>;

// Enumeration with a name table. T derives from EnumClass<T>, declares a nested
// `enum Enum`, a constructor from Enum, and
//     static qv::EnumClassNames enumNames();
// listing its values with the names written in files. An unlisted value or name never
// raises: it leaves the object invalid (a name leaves the value 0). An invalid object
// converts to the smallest listed value minus one.
// Thread rules: the table of T is filled once, under a per-type mutex; one object must
// not be written by two threads at once.
template <class T>
class EnumClass : public EnumClassBase, public SafeBool<T>, boost::totally_ordered<EnumClass<T>>
{
public:
    using ValueMap = std::map<int, QString>;

    explicit EnumClass(int value) { fromInt(value); }
    EnumClass(const EnumClass&) = default;
    EnumClass& operator=(const EnumClass&) = default;

    void fromInt(int value) override
    {
        mInit();
        p_value = value;
        p_isValid = mGetValueMap().count(value) != 0;
    }

    void fromString(const QString& name) override
    {
        p_value = 0;
        p_isValid = false;
        mInit();
        const QString wanted = name.toUpper();
        for (const auto& entry : mGetValueMap()) {
            if (entry.second.toUpper() == wanted) {
                p_value = entry.first;
                p_isValid = true;
                return;
            }
        }
    }

    QString toString() const override
    {
        if (!p_isValid)
            return QString();
        const ValueMap& table = mGetValueMap();
        const auto it = table.find(p_value);
        return it == table.end() ? QString() : it->second;
    }

    bool isValid() const override { return p_isValid; }

    // The held value when valid, else one below the smallest listed value.
    operator int() const
    {
        if (p_isValid)
            return p_value;
        const ValueMap& table = mGetValueMap();
        return table.empty() ? -1 : table.begin()->first - 1;
    }

    bool booleanTest() const { return p_isValid; }

    friend bool operator==(const EnumClass& a, const EnumClass& b) { return int(a) == int(b); }
    friend bool operator<(const EnumClass& a, const EnumClass& b) { return int(a) < int(b); }
    // Comparison with a listed value (T::Enum) without going through T.
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    friend bool operator==(const EnumClass& a, E b)
    {
        return int(a) == int(b);
    }
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    friend bool operator==(E a, const EnumClass& b)
    {
        return int(a) == int(b);
    }
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    friend bool operator!=(const EnumClass& a, E b)
    {
        return int(a) != int(b);
    }
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    friend bool operator!=(E a, const EnumClass& b)
    {
        return int(a) != int(b);
    }

    static ValueMap& mGetValueMap()
    {
        static ValueMap table;
        return table;
    }

    static void mInit()
    {
        if (m_initDone.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::mutex> lock(m_initMutex);
        if (m_initDone.load(std::memory_order_relaxed))
            return;
        ValueMap& table = mGetValueMap();
        for (const auto& entry : T::enumNames())
            table.emplace(entry.first, QString::fromLatin1(entry.second));
        m_initDone.store(true, std::memory_order_release);
    }

protected:
    ~EnumClass() override = default;

    int p_value = 0;
    bool p_isValid = false;

private:
    static std::atomic<bool> m_initDone;
    static std::mutex m_initMutex;
};

template <class T>
std::atomic<bool> EnumClass<T>::m_initDone(false);
template <class T>
std::mutex EnumClass<T>::m_initMutex;

} // namespace qv

#endif
