#ifndef QV_USERVAR_H
#define QV_USERVAR_H

#include <QString>

namespace qv {

// The user variables of a movie (its comment fields).
enum UserVarID
{
    UV_PATIENT_ID = 0,
    UV_BIOPSY = 1,
    UV_BIOPSY_CODE = 2,
    UV_COMMENT = 3
};

// One user variable: its id, its name (the movie attribute that stores it: "patient_id",
// "biopsy", "biopsy_code", "comment") and its value, filled by the host.
class UserVar
{
public:
    explicit UserVar(UserVarID id);

    // The attribute key of an id; empty for an unknown id.
    static QString keyOf(UserVarID id);

    UserVarID _id;
    QString _name;
    QString _value;
};

} // namespace qv

#endif
