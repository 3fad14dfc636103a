/*
 * Reads process environment variables through one lookup that treats a null name as an unset
 * variable. The readers differ in how they report a missing value: getVar throws, while getQVar
 * and getEnv return empty text, so a caller who must tell unset from empty asks isSet.
 */
#include <libsettings/env.h>

#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>

#include <cstdlib>

namespace qv {

namespace {

Logger* envLogger()
{
    // Initialised on the first call, then reused.
    static Logger* const log = Logger::logger("settings.env");
    return log;
}

const char* lookUp(const char* name) { return name ? std::getenv(name) : nullptr; }

} // namespace

std::string Env::getVar(const char* name)
{
    const char* v = lookUp(name);
    if (!v)
        QV_THROW(ConfigException, envLogger(), CONFIG, QStringLiteral("ENV_VARIABLE_UNSET"),
                 QStringLiteral("Environment variable %1 is not set.").arg(QString::fromLatin1(name ? name : "")),
                 QString());
    return std::string(v);
}

QString Env::getQVar(const char* name)
{
    const char* v = lookUp(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

bool Env::isSet(const char* name) { return lookUp(name) != nullptr; }

std::string EnvConfig::getEnv(const std::string& name) const
{
    const char* v = lookUp(name.c_str());
    return v ? std::string(v) : std::string();
}

} // namespace qv
