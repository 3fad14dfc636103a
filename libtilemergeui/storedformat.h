#ifndef QV_STOREDFORMAT_H
#define QV_STOREDFORMAT_H

// Private to the library's parameter widgets.

#include <libaddonapi/plugdatastorage.h>

#include <QComboBox>
#include <QString>

namespace qv {
namespace detail {

// Selects the item whose text is exactly the stored one (case-sensitive); an absent key or
// a text that matches no item leaves the box as it is.
inline void selectStoredFormat(const PlugDataStorage& store, const QString& key, QComboBox* box)
{
    QString text;
    if (!store.get(key, text))
        return;
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace detail
} // namespace qv

#endif
