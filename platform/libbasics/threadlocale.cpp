/*
 * Installs a new "C" locale object on the calling thread and puts the saved one back when the
 * scope ends.
 */
#include <libbasics/threadlocale.h>

#include <libbasics/baseexception.h>

#include <locale.h>

namespace qv {

ThreadLocale::ThreadLocale() : _cLocale(nullptr), _previous(nullptr)
{
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c)
        throw CriticalException(QStringLiteral("Cannot create the C locale for this thread."), SYSCALL,
                                QStringLiteral("THREADLOCALE"));
    _cLocale = c;
    _previous = uselocale(c);
}

ThreadLocale::~ThreadLocale()
{
    // The thread must leave the locale before it is freed.
    uselocale(static_cast<locale_t>(_previous));
    freelocale(static_cast<locale_t>(_cLocale));
}

} // namespace qv
