#ifndef QV_PLUGZOOMLOCK_H
#define QV_PLUGZOOMLOCK_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <QString>

namespace qv {

class PluginGuiZoomLock;

// Scale bar: a horizontal bar of a simple length in micrometres, with its length under
// it, in a corner of the viewer; the length follows the visible part of the image.
class PlugZoomLock : public PluginTmpl<PluginGuiZoomLock>
{
    Q_OBJECT
public:
    static const QString TOP_LEFT;
    static const QString BOTTOM_LEFT;
    static const QString TOP_RIGHT;
    static const QString BOTTOM_RIGHT;

    explicit PlugZoomLock(PluginInterface* host);
    ~PlugZoomLock() override;

    const char* plugName() const override { return "zoomlock"; }
    void init() override;
    void setDefault() override;
    void finalizeRedraw() override;

    QColor getColor() const { return _col; }
    QString getCornerName() const { return _corner; }
    void setColor(const QColor& c);
    void setDisplayCorner(const QString& name);
    void store();

    // Bar length in micrometres for a visible width of `visible` micrometres: 10, 20 or
    // the multiple of 50 nearest to a tenth of it.
    static float barLength(float visible);

    // The staff's choice; users without the maker's role always get the text, and a
    // new login counts at the next redraw.
    bool _displayText = true;
    bool textShown() const;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    PlugDataStorage _store;
    QColor _col;
    QString _corner;
    float _r = 1.0f, _g = 1.0f, _b = 1.0f;
    float _offset_ratio_x = 0.98f;
    float _offset_ratio_y = 0.02f;
};

} // namespace qv

#endif
