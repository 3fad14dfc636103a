#include <libsettings/env.h>

#include <cstdlib>

namespace qv {

std::string Env::getVar(const char* name)
{
    const char* v = name ? std::getenv(name) : nullptr;
    return v ? std::string(v) : std::string();
}

QString Env::getQVar(const char* name) { return QString::fromLocal8Bit(getVar(name).c_str()); }

bool Env::isSet(const char* name) { return name && std::getenv(name) != nullptr; }

std::string EnvConfig::getEnv(const std::string& name) const { return Env::getVar(name.c_str()); }

} // namespace qv
