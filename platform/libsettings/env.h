#ifndef QV_ENV_H
#define QV_ENV_H

#include <libbasics/singleton.h>

#include <QString>
#include <string>

namespace qv {

// Environment variables of the suite: VOVOVUVU_VIVO (read-only resources),
// QVLUMORA_WRITE (writable folder), QVLUMORA_DATAPATH (data root),
// VOVOVUVU_VIVO_EOCU (acquisition-unit files), QVLUMORA_WRITE_USERS (users file),
// QVKQ4_WRITE (estimator dumps). An unset variable reads as an empty string.
class Env
{
public:
    static std::string getVar(const char* name);
    static QString getQVar(const char* name);
    static bool isSet(const char* name);
};

// Process-wide access to the environment, as a singleton of the configuration library.
class EnvConfig : public SimpleSingleton<EnvConfig>
{
public:
    std::string getEnv(const std::string& name) const;
};

} // namespace qv

#endif
