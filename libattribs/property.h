#ifndef QV_PROPERTY_H
#define QV_PROPERTY_H

#include <QString>

namespace qv {

// Wraps the caller's unsigned variable of a hexadecimal property.
struct HexAdapter
{
    explicit HexAdapter(unsigned int* val = nullptr) : _val(val) {}
    unsigned int* _val;
};

// One typed binding of a property set. The variable and the default belong to the
// caller and must outlive the set.
struct Property
{
    enum Type
    {
        T_INT = 0,
        T_UINT = 1,
        T_HEXA = 2,
        T_FLOAT = 3,
        T_STR = 4,
        T_BOOL = 5,
        T_EMPTY = 6
    };

    union Ptr
    {
        int* i;
        unsigned int* u;
        float* f;
        QString* s;
        bool* b;
        void* any;
    };

    Property();

    // The property's text; false when it cannot be formatted or the kind is unknown.
    bool AsString(QString& out) const;

    Ptr data;
    Ptr _defaultValue;
    HexAdapter _hex;
    Type type;
    bool _isSet;
};

} // namespace qv

#endif
