#ifndef QXTSPANSLIDER_H
#define QXTSPANSLIDER_H

#include <QSlider>

class QStyleOptionSlider;

// A slider with two handles selecting the span lowerValue() .. upperValue() of its range;
// lowerValue() <= upperValue() always: a handle moved past the other one pushes it along.
// The keys Left and Right move the lower handle, Up and Down the upper one, by the single
// step; a mouse press picks the handle under it (else the nearer one) and drags it. Each
// value that changes emits its signal once. The inherited value() is not used.
class QxtSpanSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QxtSpanSlider(QWidget* parent = nullptr);
    QxtSpanSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    int lowerValue() const { return _lower; }
    int upperValue() const { return _upper; }

public slots:
    void setLowerValue(int lower);
    void setUpperValue(int upper);
    // Both values, ordered and bounded to the range.
    void setSpan(int lower, int upper);

signals:
    void lowerValueChanged(int lower);
    void upperValueChanged(int upper);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum Handle
    {
        NoHandle,
        LowerHandle,
        UpperHandle
    };

    void _setValues(int lower, int upper);
    void _rangeChanged(int min, int max);
    void _initStyleOption(QStyleOptionSlider& option, int position) const;
    QRect _handleRect(int position) const;
    int _pixelToValue(const QPoint& pos) const;
    int _pick(const QPoint& pos) const;

    int _lower = 0;
    int _upper = 0;
    Handle _pressed = NoHandle;
    int _pressOffset = 0; // from the handle's start to the press, along the slider
};

#endif
