/*
 * Registers every inquiry entry twice under its member name: as a BaseConfig child in macro-list
 * order, and with its type in _indexedChildMap, which sorts by name.
 */
#include <libprobefit/eocuinquire.h>

namespace qv {

EocuInquire::EocuInquire()
{
#define QV_EOCU_REGISTER_ENTRY(name)                                                                                   \
    registerChildConfig(QStringLiteral(#name), &name);                                                                 \
    _indexedChildMap[QStringLiteral(#name)] = &name;
    QV_EOCU_INQUIRY_PARAMETERS(QV_EOCU_REGISTER_ENTRY)
#undef QV_EOCU_REGISTER_ENTRY
}

EocuInquire::~EocuInquire() = default;

} // namespace qv
