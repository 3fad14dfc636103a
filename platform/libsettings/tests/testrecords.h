/*
 * Gives tests two small records, one nested in the other, with int, float, bool, string and
 * HexAdapter keys. The constructors register each key with the addresses of its members, so that
 * access by name through BaseConfig and access through the plain fields meet in the same storage.
 */
#ifndef QV_SETTINGS_TESTRECORDS_H
#define QV_SETTINGS_TESTRECORDS_H

#include <libsettings/baseconfig.h>

// Records shaped like the suite's: a value and a default member per key.
struct InnerRecord : qv::BaseConfig
{
    int _value_level;
    int _defaultValue_level;

    InnerRecord()
    {
        // The default is assigned before its address is handed over, so registration never sees it
        // uninitialised.
        _defaultValue_level = 3;
        registerVar(QStringLiteral("level"), &_value_level, &_defaultValue_level);
    }
};

struct TestRecord : qv::BaseConfig
{
    int _value_block_size;
    int _defaultValue_block_size;
    float _value_trans_thresh;
    float _defaultValue_trans_thresh;
    bool _value_enabled;
    bool _defaultValue_enabled;
    QString _value_label;
    QString _defaultValue_label;
    unsigned int _value_offinq;
    unsigned int _defaultValue_offinq;
    int _value_unset;
    int _defaultValue_unset;
    InnerRecord inner;

    TestRecord()
    {
        _defaultValue_block_size = 64;
        registerVar(QStringLiteral("block_size"), &_value_block_size, &_defaultValue_block_size);
        _defaultValue_trans_thresh = 1e10f;
        registerVar(QStringLiteral("trans_thresh"), &_value_trans_thresh, &_defaultValue_trans_thresh);
        _defaultValue_enabled = true;
        registerVar(QStringLiteral("enabled"), &_value_enabled, &_defaultValue_enabled);
        _defaultValue_label = QStringLiteral("none");
        registerVar(QStringLiteral("label"), &_value_label, &_defaultValue_label);
        _defaultValue_offinq = 0;
        // Null stands in place of the default's address: the key is registered without a default,
        // and _defaultValue_offinq stays outside the registration. The key unset is handled the
        // same way.
        registerVar(QStringLiteral("offinq"), qv::HexAdapter(&_value_offinq), nullptr);
        _defaultValue_unset = 0;
        registerVar(QStringLiteral("unset"), &_value_unset, nullptr);
        // As a member, inner is fully constructed before this body runs, so its level key is
        // already registered when it becomes a child.
        registerChildConfig(QStringLiteral("inner"), &inner);
    }
};

#endif
