#ifndef QV_SAJMAPPER_H
#define QV_SAJMAPPER_H

#include <libmapjson/sajinterface.h>

namespace qv {

class MapperCmdInterface;

// Turns reader events into mapper commands. Text goes over byte for byte (Latin-1),
// so UTF-8 from a \u escape reaches the mapper as one character per byte. A null value
// sends nothing: the variable keeps its value.
class SajMapper : public SajInterface
{
public:
    // mci is not owned and must outlive the adapter.
    explicit SajMapper(MapperCmdInterface* mci) : m_mci(mci) {}

    void handleBeginObject() override;
    void handleEndObject() override;
    void handleBeginArray() override;
    void handleEndArray() override;
    void handleKey(const std::string& key) override;
    void handleString(const std::string& text) override;
    void handleInt(int v) override;
    void handleDouble(double v) override;
    void handleBool(bool v) override;
    void handleNull() override;
    void handleEndValue() override;

private:
    MapperCmdInterface* m_mci;
};

} // namespace qv

#endif
