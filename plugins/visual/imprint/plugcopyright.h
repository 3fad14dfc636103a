#ifndef QV_PLUGCOPYRIGHT_H
#define QV_PLUGCOPYRIGHT_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <QString>

namespace qv {

class PluginGuiCopyright;

// One line of text in a coloured box in the viewer's lower right corner.
class PlugCopyright : public PluginTmpl<PluginGuiCopyright>
{
    Q_OBJECT
public:
    explicit PlugCopyright(PluginInterface* host);
    ~PlugCopyright() override;

    const char* plugName() const override { return "copyright"; }
    void init() override;
    void finalizeRedraw() override;

    QString getText() const { return _text; }
    QColor getTextColor() const { return _coltext; }
    QColor getBackColor() const { return _colback; }
    void store();
    // Runs the text dialog; true when accepted.
    bool enterText();
    // The box of the last drawing, viewer pixels (top left origin).
    int boxX() const { return _xa; }
    int boxY() const { return _ya; }

public slots:
    void setText(const QString& text, bool doRedraw = true);
    void setTextColor(const QColor& c);
    void setBackColor(const QColor& c);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _drawBackGround(int x1, int y1, int x2, int y2);

    int _xa = 10;
    int _ya = 10;
    QString _text;
    PlugDataStorage _store;
    QColor _coltext;
    QColor _colback;
    float _rtext = 1.0f, _gtext = 1.0f, _btext = 1.0f;
    float _rback = 0.0f, _gback = 0.0f, _bback = 0.0f;
};

} // namespace qv

#endif
