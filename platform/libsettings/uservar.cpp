/*
 * Maps a user variable id to its attribute key and names each new UserVar by that key, leaving the
 * value empty.
 */
#include <libsettings/uservar.h>

namespace qv {

UserVar::UserVar(UserVarID id) : _id(id), _name(keyOf(id)) {}

QString UserVar::keyOf(UserVarID id)
{
    switch (id) {
    case UV_PATIENT_ID: return QStringLiteral("patient_id");
    case UV_BIOPSY: return QStringLiteral("biopsy");
    case UV_BIOPSY_CODE: return QStringLiteral("biopsy_code");
    case UV_COMMENT: return QStringLiteral("comment");
    }
    // Reached only by a value outside the four enumerators, such as a cast integer.
    return QString();
}

} // namespace qv
