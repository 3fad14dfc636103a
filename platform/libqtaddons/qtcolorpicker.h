#ifndef QTCOLORPICKER_H
#define QTCOLORPICKER_H

#include <QColor>
#include <QPushButton>
#include <QString>
#include <vector>

class QFrame;

// A push button that shows the current colour and, when pressed, a popup grid of the
// inserted colours (and, when enabled, an entry for the full colour dialog). Picking a
// colour makes it current and emits colorChanged(). GUI thread only.
class QtColorPicker : public QPushButton
{
    Q_OBJECT
public:
    // columns -1: as many as make a square grid.
    explicit QtColorPicker(QWidget* parent = nullptr, int columns = -1, bool enableColorDialog = true);
    ~QtColorPicker() override;

    // Adds a colour to the grid at index (-1: at the end); a colour already there is not
    // added twice. The first colour inserted becomes current when none is.
    void insertColor(const QColor& color, const QString& text = QString(), int index = -1);
    QColor currentColor() const { return _current; }
    QColor color(int index) const;
    int colorCount() const { return static_cast<int>(_colors.size()); }
    // The 17 standard colours of Qt's global colour list.
    void setStandardColors();
    void setColorDialogEnabled(bool enabled) { _dialogEnabled = enabled; }
    bool colorDialogEnabled() const { return _dialogEnabled; }

    // The popup grid, built on first showing; null before.
    QFrame* popup() const { return _popup; }

public slots:
    // Makes the colour current (inserting it when new) and emits colorChanged when it
    // differs from the current one.
    void setCurrentColor(const QColor& color);
    void showPopup();

signals:
    void colorChanged(const QColor& color);

private slots:
    void _moreColors();

private:
    void _buildPopup();
    void _updateSwatch();

    struct Entry
    {
        QColor color;
        QString text;
    };
    std::vector<Entry> _colors;
    QColor _current;
    int _columns;
    bool _dialogEnabled;
    QFrame* _popup = nullptr;
};

#endif
