#ifndef QV_PLOTPICKER_H
#define QV_PLOTPICKER_H

// Mouse and keyboard interaction of the kinetic plot: a cursor that sits on curve points
// (DataPicker), and a zoomer with scroll bars over the zoom base (ScrollZoomer with its
// ScrollBar). GUI thread only.

#include <qwt_plot_picker.h>
#include <qwt_plot_zoomer.h>

#include <QScrollBar>

class QwtPlotCurve;
class QwtPlotMarker;

// Places a cursor marker on the curve point nearest to a click, labelled with its x and
// y values, and slides it along that curve while the mouse is dragged. Created disabled.
class DataPicker : public QwtPlotPicker
{
    Q_OBJECT
public:
    DataPicker(int xAxis, int yAxis, QWidget* canvas);
    ~DataPicker() override;
    DataPicker(const DataPicker&) = delete;
    DataPicker& operator=(const DataPicker&) = delete;

    void widgetMousePressEvent(QMouseEvent* e) override;
    void widgetMouseMoveEvent(QMouseEvent* e) override;
    void widgetMouseReleaseEvent(QMouseEvent* e) override;
    void widgetWheelEvent(QWheelEvent* e) override;
    void widgetKeyPressEvent(QKeyEvent* e) override;

    // Finds the curve point for a canvas position (see _selected*).
    void _closestPointX(const QPoint& pos);
    // Ends the cursor: the marker is detached (and kept).
    void release();
    QPoint pixelOf(const QPointF& point) const { return transform(point); }
    // Left and right pixel edges of the scale rectangle.
    int leftEdge() const;
    int rightEdge() const;

    QwtPlotMarker* _marker = nullptr;
    QwtPlotCurve* _currentCurve = nullptr;
    QwtPlotCurve* _selectedCurve = nullptr;
    int _selectedPoint = -1;
    double _selectedDist = 0.0;

private:
    void _showMarker(bool dragging, const QPoint& pressPos);
};

// A scroll bar whose integer slider stands for a range of plot coordinates.
class ScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit ScrollBar(QWidget* parent = nullptr);
    ScrollBar(Qt::Orientation o, QWidget* parent = nullptr);
    ScrollBar(double minBase, double maxBase, Qt::Orientation o, QWidget* parent = nullptr);

    void setInverted(bool inverted);
    bool isInverted() const { return d_inverted; }
    double minBaseValue() const { return d_minBase; }
    double maxBaseValue() const { return d_maxBase; }
    double minSliderValue() const;
    double maxSliderValue() const;
    int extent() const;

signals:
    void sliderMoved(Qt::Orientation o, double min, double max);
    void valueChanged(Qt::Orientation o, double min, double max);

public slots:
    virtual void setBase(double min, double max);
    virtual void moveSlider(double min, double max);

protected:
    void sliderRange(int value, double& min, double& max) const;
    int mapToTick(double v) const;
    double mapFromTick(int tick) const;

private slots:
    void catchValueChanged(int value);
    void catchSliderMoved(int value);

private:
    void init();

    bool d_inverted = false;
    double d_minBase = 0.0;
    double d_maxBase = 1.0;
    int d_baseTicks = 1000000;
};

// A zoomer that shows scroll bars on the canvas while the zoomed view is smaller than the
// zoom base, so that the view can be panned.
class ScrollZoomer : public QwtPlotZoomer
{
    Q_OBJECT
public:
    enum ScrollBarPosition
    {
        AttachedToScale = 0,
        OppositeToScale = 1
    };

    explicit ScrollZoomer(QWidget* canvas);
    ~ScrollZoomer() override;

    ScrollBar* horizontalScrollBar() const;
    ScrollBar* verticalScrollBar() const;
    void setHScrollBarMode(Qt::ScrollBarPolicy mode);
    void setVScrollBarMode(Qt::ScrollBarPolicy mode);
    Qt::ScrollBarPolicy vScrollBarMode() const;
    Qt::ScrollBarPolicy hScrollBarMode() const;
    void setHScrollBarPosition(ScrollBarPosition pos);
    void setVScrollBarPosition(ScrollBarPosition pos);
    ScrollBarPosition hScrollBarPosition() const;
    ScrollBarPosition vScrollBarPosition() const;
    QWidget* cornerWidget() const { return d_cornerWidget; }
    virtual void setCornerWidget(QWidget* w);

    bool eventFilter(QObject* object, QEvent* event) override;
    void rescale() override;
    QSizeF minZoomSize() const override;

protected:
    virtual ScrollBar* scrollBar(Qt::Orientation o);
    virtual void updateScrollBars();
    virtual void layoutScrollBars(const QRect& rect);

private slots:
    void scrollBarMoved(Qt::Orientation o, double min, double max);

private:
    struct ScrollData
    {
        ScrollBar* scrollBar = nullptr;
        ScrollBarPosition position = OppositeToScale;
        Qt::ScrollBarPolicy mode = Qt::ScrollBarAsNeeded;
    };
    bool needScrollBar(Qt::Orientation o) const;
    int oppositeAxis(int axis) const;

    QWidget* d_cornerWidget = nullptr;
    ScrollData* d_hScrollData = nullptr;
    ScrollData* d_vScrollData = nullptr;
    bool d_inZoom = false;
};

#endif
