#ifndef QV_TRANSLATORCMDINTERFACE_H
#define QV_TRANSLATORCMDINTERFACE_H

#include <libobjbind/mappercmdinterface.h>

namespace qv {

// Key translation table of the byte-code reader; no operation consults it yet.
class IdTranslator;

// Pass-through stage in front of an object builder: every command goes on unchanged.
class TranslatorCmdInterface : public MapperCmdInterface
{
public:
    TranslatorCmdInterface(MapperCmdInterface* successor, IdTranslator* tr, bool transToAcq)
        : m_tr(tr), m_transToAcq(transToAcq)
    {
        m_successor = successor;
    }

private:
    IdTranslator* m_tr;
    bool m_transToAcq;
};

} // namespace qv

#endif
