#ifndef QV_PLUGANGLEMETER_H
#define QV_PLUGANGLEMETER_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <list>
#include <utility>
#include <vector>

namespace qv {

class PluginGuiAngleMeter;

extern const QString DEGREES_STR;
extern const QString RADIANS_STR;

// Measures the angle at the second of three clicked points, in micrometre space (each
// axis with its own scale), shown in degrees or radians. Needs the movie's field of view.
class PlugAngleMeter : public PluginTmpl<PluginGuiAngleMeter>
{
    Q_OBJECT
public:
    explicit PlugAngleMeter(PluginInterface* host);
    ~PlugAngleMeter() override;

    const char* plugName() const override { return "anglemeter"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void redraw() override;
    void loadMovie() override;
    void imageMouseReleaseLeft() override;

    const QColor& getColor() const { return _col; }
    void setColor(const QColor& c);
    const QString& getUnitName() const { return _unit; }
    void setUnit(const QString& u);
    void store();

    double _wscalex = 0.0;
    double _wscaley = 0.0;
    double _theta = 0.0;
    std::vector<std::pair<float, float>> _wpts;
    QColor _col;
    QString _unit;
    float _r = 1.0f, _g = 1.0f, _b = 1.0f;
    PlugDataStorage _store;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
