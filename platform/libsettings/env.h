#ifndef QV_ENV_H
#define QV_ENV_H

#include <libbasics/singleton.h>

#include <QString>
#include <string>

namespace qv {

// Environment variables of the suite: VOVOVUVU_VIVO (read-only resources),
// QVLUMORA_WRITE (writable folder), QVLUMORA_DATAPATH (data root),
// VOVOVUVU_VIVO_EOCU (acquisition-unit files), QVLUMORA_WRITE_USERS (users file),
// QVKQ4_WRITE (estimator dumps).
class Env
{
public:
    // The value as 8-bit text; an unset variable raises qv::ConfigException
    // "ENV_VARIABLE_UNSET" (origin CONFIG). An empty value is returned as is.
    static std::string getVar(const char* name);
    // The value in the local 8-bit encoding; an unset variable reads as an empty text.
    static QString getQVar(const char* name);
    static bool isSet(const char* name);
};

// Process-wide access to the environment, as a singleton of the configuration library;
// an unset variable reads as an empty string.
class EnvConfig : public SimpleSingleton<EnvConfig>
{
public:
    std::string getEnv(const std::string& name) const;
};

} // namespace qv

#endif
