#ifndef QV_PLUGINGUICOLOURLINK_H
#define QV_PLUGINGUICOLOURLINK_H

#include "plugcolourlink.h"

#include <list>

class QToolButton;

namespace qv {

// One object for all players: its list holds the sharing plug-ins, in joining order.
class PluginGuiColourLink : public ToggledPluginGui<PlugColourLink>
{
    Q_OBJECT
public:
    PluginGuiColourLink();
    ~PluginGuiColourLink() override;

    QString name() const override { return QStringLiteral("colourlink"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    // A newcomer takes the palette of the first member.
    void registerPlugin(PlugColourLink* p);
    void removePlugin(PlugColourLink* p);
    // Sends pal to every member, the sender included.
    void palChanged(const QvPalette& pal);

    const std::list<PlugColourLink*>& members() const { return _plugList; }
    QToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;

private:
    std::list<PlugColourLink*> _plugList;
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
