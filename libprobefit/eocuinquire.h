#ifndef QV_LIBPROBEFIT_EOCUINQUIRE_H
#define QV_LIBPROBEFIT_EOCUINQUIRE_H

#include <libprobefit/eocucfg.h>

namespace qv {

// The sixty-four inquiry entries, registered in the unit's inquiry order and indexed by name.
class EocuInquire : public BaseConfig, public IndexedChildMap<EocuControlConfig>
{
public:
    EocuInquire();
    ~EocuInquire() override;

#define QV_EOCU_DECLARE_ENTRY(name) EocuControlConfig name;
    QV_EOCU_INQUIRY_PARAMETERS(QV_EOCU_DECLARE_ENTRY)
#undef QV_EOCU_DECLARE_ENTRY
};

} // namespace qv

#endif
