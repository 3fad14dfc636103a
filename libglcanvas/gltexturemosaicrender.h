#ifndef QV_GLTEXTUREMOSAICRENDER_H
#define QV_GLTEXTUREMOSAICRENDER_H

#include <libglcanvas/gl2dzoomrenderbase.h>
#include <libglcanvas/managedtiledtexframe.h>

#include <libbasics/qvpalette.h>

#include <QEvent>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

// Live mosaic of 16-bit frames: each frame the correlation worker accepts is placed on a
// canvas _worldscale frames wide at the shift found against the previous accepted frame,
// the newest on top and kept in view; a low correlation or a frame-number gap restarts the
// mosaic ("flush"). The worker only computes: frames, lists and OpenGL stay on the GUI
// thread, and results arrive as posted ComputationEvents. Other image types log
// "GLTEXTUREMOSAICRENDER_ERROR" warnings and change nothing.
class GLTextureMosaicRender : public GL2dZoomRenderBase
{
public:
    typedef std::pair<float, float> Offset; // world units, x then y (up)

    // A result of the worker. Pixels (width x height, row-major) are those handed over with
    // the frame; they stay valid while the generation is the worker's current one.
    class ComputationEvent : public QEvent
    {
    public:
        static const QEvent::Type eventType = static_cast<QEvent::Type>(1024);
        ComputationEvent(const std::int16_t* data, Offset woffset, float corcoeff, unsigned generation, unsigned width,
                         unsigned height)
            : QEvent(eventType), _dataPtr(data), _woffset(woffset), _corcoeff(corcoeff), _generation(generation),
              _width(width), _height(height)
        {}

        const std::int16_t* _dataPtr;
        Offset _woffset; // shift of the new frame from the previous one
        float _corcoeff; // correlation peak; -2 when the frames are too far apart
        unsigned _generation;
        unsigned _width, _height;
    };

    // The worker: half-size normalised cross-correlation of each handed-over frame with
    // the one before. Never queues: while a pass runs (or its result is not yet taken),
    // offered frames are skipped. _mutex guards everything but _ready, including the
    // render's size, scale and fibre indexes that the worker reads.
    class CorrThread : public QThread
    {
    public:
        static const unsigned unsetFrame = 10000;

        explicit CorrThread(GLTextureMosaicRender* parent);
        ~CorrThread() override;

        // Prepares buffers and FFT plans for a frame size; the caller holds _mutex.
        void init(int width, int height);
        // Offers a frame of the init size (GUI thread).
        void compute(unsigned frameNumber, const short* data);
        // Mask of frame size (0: pixel excluded), or null; the caller holds _mutex.
        void _setMask(const void* maskImage);

        QMutex* mutex() { return &_mutex; }
        void setReady() { _ready.store(true); }
        bool ready() const { return _ready.load(); }
        unsigned generation() const { return _generation.load(); }
        // Frame numbers; the caller holds _mutex.
        void setFrameNumbers(unsigned image0, unsigned image1)
        {
            _image0framenum = image0;
            _image1framenum = image1;
        }
        unsigned dataWidth() const { return _dataWidth; }
        unsigned dataHeight() const { return _dataHeight; }

    protected:
        void run() override;

    private:
        struct Work;

        void _pass();
        void _post(Offset shift, float corcoeff);

        std::atomic<bool> _ready {true};
        QMutex _mutex;
        GLTextureMosaicRender* _parent;
        QWaitCondition _wait;
        bool _finish = false;
        bool _handedOver = false; // a frame waits for the worker (guards spurious wake-ups)
        std::vector<std::int16_t> _lastFrameData;
        unsigned _dataWidth = 0, _dataHeight = 0;
        unsigned _image0framenum = unsetFrame;
        unsigned _image1framenum = unsetFrame;
        bool _forwardRegistration = true;
        std::atomic<unsigned> _generation {0};
        std::unique_ptr<Work> _work; // correlator, half-size images, mask, thread guard
    };

    GLTextureMosaicRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLTextureMosaicRender() override;

    void setPluginInterface(PluginInterface* host) override;
    void initForNewMovie() override;
    void viewImage(int width, int height, const void* data) override;
    // The frame shown is in the mosaic already: nothing is added; an empty mosaic takes it.
    void refreshImage(int width, int height, const void* data) override;
    void resetViewport() override;
    void notifyAcquisitionStarted() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    QvPalette* palette() override;
    void enableDisplay(bool on) override;
    void paintGL() override;
    int imagePixWidth() override { return static_cast<int>(_texWidth); }
    int imagePixHeight() override { return static_cast<int>(_texHeight); }
    int imagePixMouseX() override;
    int imagePixMouseY() override;
    float imageWorldWidth() override { return _imSizeX; }
    float imageWorldHeight() override { return _imSizeY; }
    float imageWorldMouseX() override;
    float imageWorldMouseY() override;
    int imageWidgetMouseX() override { return _mouseX; }
    int imageWidgetMouseY() override { return _mouseY; }
    void resizeWidget(float ratio, int width, int height) override;
    float imagePixValue(unsigned int x, unsigned int y) override;
    void coordWidgetToWorld(int x, int y, float& wx, float& wy) override;
    void coordWorldToWidget(float wx, float wy, int& x, int& y) override;
    void coordWorldToImage(float wx, float wy, float& ix, float& iy) const override;
    void coordImageToWorld(float ix, float iy, float& wx, float& wy) const override;
    unsigned char imagePixCharValue(unsigned int x, unsigned int y) override;
    float worldPointValue(float wx, float wy) override;
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float scale) override;
    float getScale() override { return _scale; }
    void setImageSmooth(bool smooth) override;
    void setAccuNbFrames(unsigned int) override {}
    unsigned char* imageDataRGBA() override;
    unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height) override;
    void resizeGL(int width, int height) override;
    void displayConfig(int x, int y) override;
    void initializeGL() override;

    // Keeps only the newest frame, at offset (0, 0).
    void flush();
    // n = 0 counts as 1.
    void setBufferNbFrames(unsigned n);

    // State, for the menu's callers and tests.
    unsigned bufferNbFrames() const { return _bufferNbFrames; }
    size_t bufferedFrames() const { return _frameList.size(); }
    const std::list<Offset>& offsets() const { return _offsetsList; }
    const ManagedTiledTexFrame* newestFrame() const { return _frameList.empty() ? nullptr : _frameList.front().get(); }
    const ManagedTiledTexFrame* oldestFrame() const { return _frameList.empty() ? nullptr : _frameList.back().get(); }
    float worldScale() const { return _worldscale; }
    double flushThreshold() const { return _ccFlushThresh; }
    void setFlushThreshold(double t) { _ccFlushThresh = t; }
    unsigned useMask() const { return _useMask; }
    bool hasMask() const;
    // The mask's pixels (frame size, row-major, 0 = outside), or null without a mask.
    const short* maskData() const;
    bool eyeInHandMode() const { return _eyeInHandMode; }
    void setEyeInHandMode(bool on) { _eyeInHandMode = on; }
    bool paletteAllTextures() const { return _paletteAllTextures; }
    bool initDone() const { return _initDone; }
    CorrThread* corrThread() { return _thread.get(); }

protected:
    void customEvent(QEvent* event) override;

private:
    typedef std::shared_ptr<ManagedTiledTexFrame> FramePtr;
    struct MaskParts;

    void _init();
    void _computeMask();
    void _setMask(const void* maskImage);
    void _dropMasks();
    void _updateTexture(ManagedTiledTexFrame& frame);
    void _updateAllTextures();
    void _clearAllFrames();
    void _clearAllButFrontFrames();
    void _translateTextures(Offset d);
    // World rectangle of a frame at offset: a 1 / _worldscale share of the canvas.
    void _frameRect(Offset offset, float& x0, float& y0, float& x1, float& y1) const;
    void _drawImageQuad(const ManagedTiledTexFrame& frame, Offset offset);
    void _drawCenterRect(Offset offset);
    void _clearViewport();
    void _initPalette();
    void _placeResult(const ComputationEvent& event);
    const short* _maskPixels(const ManagedTiledTexFrame& frame) const;

    OpenGLCapabilities::TexturingCapability _texturingCapability;
    float _worldscale = 10.0f;
    GlivImageType _imageType = GLIV_2D_PAL16;
    unsigned _texWidth = 0, _texHeight = 0;
    unsigned _maxTexSize = 1024;
    std::vector<unsigned char> _plook16; // 65,536 RGBA entries
    PluginInterface* _plugInterfaceSlot = nullptr;
    unsigned _shadeModel;
    std::list<Offset> _offsetsList; // newest first, parallel to _frameList
    std::list<FramePtr> _frameList; // newest first
    std::vector<unsigned> _fiberoffsets;
    unsigned _bufferNbFrames = 50;
    unsigned _useMask = 1;
    bool _paletteAllTextures = false;
    bool _eyeInHandMode = false;
    double _ccFlushThresh = 0.3;
    bool _initDone = false;
    std::unique_ptr<MaskParts> _mask; // point set, mask filter, mask image
    bool _displayEnabled = true;
    std::unique_ptr<CorrThread> _thread;
    QvPalette _defaultPalette;
};

} // namespace qv

#endif
