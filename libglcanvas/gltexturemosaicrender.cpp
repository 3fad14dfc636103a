/*
 * Draws a mosaic of successive movie frames, each placed by the shift the worker thread measured
 * against the frame before. viewImage() sets the render up when needed and offers the frame to the
 * worker; the result comes back through customEvent(), where _placeResult() stores the pixels and
 * an offset, and paintGL() draws the stack. _frameList and _offsetsList run in parallel with the
 * newest at the front, so they have to change together. The mask and the frame geometry are shared
 * with the worker and change under its mutex, while the frame lists stay with the GUI thread.
 */
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/baseexception.h>
#include <libimagecore/fftwisdom.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libsettings/env.h>
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.hxx>

#include <GL/gl.h>

#include <QAction>
#include <QMenu>
#include <QMutexLocker>

#include <algorithm>
#include <cstdint>

namespace itk {
// The viewer's own instance: fibre centres as a signed 16-bit point set with float
// coordinates, mask as signed 16-bit image.
template class ErodedMaskPointSetToImageFilter<
    PointSet<short, 2u, DefaultStaticMeshTraits<short, 2u, 2u, float, float, short>>, Image<short, 2u>>;
} // namespace itk

namespace qv {

namespace {

Logger* glTextureMosaicRenderLogger() { return Logger::logger("glcanvas.mosaic"); }

const QString errorCode = QStringLiteral("GLTEXTUREMOSAICRENDER_ERROR");

void glTextureMosaicRenderWarn(const char* text, const QString& code = errorCode)
{
    QV_LOG_WARNING(glTextureMosaicRenderLogger(), SOFTWARE, code, QString::fromLatin1(text));
}

void glTextureMosaicRenderTrace(const QString& text)
{
    if (glTextureMosaicRenderLogger()->isTraceEnabled())
        glTextureMosaicRenderLogger()->forceLog(LogLevel::getTrace(), SOFTWARE, QString(), text, QV_LOCATION);
}

typedef itk::PointSet<short, 2u, itk::DefaultStaticMeshTraits<short, 2u, 2u, float, float, short>> PointSetType;
typedef itk::Image<short, 2u> MosaicRenderMaskImage;
typedef itk::ErodedMaskPointSetToImageFilter<PointSetType, MosaicRenderMaskImage> MaskFilter;

} // namespace

// pointset is the filter's input for good, wired once in the constructor. maskimage is null while
// no mask is in use and is detached from the filter otherwise, so a later run of the filter does
// not write into it.
struct GLTextureMosaicRender::MaskParts
{
    PointSetType::Pointer pointset = PointSetType::New();
    MosaicRenderMaskImage::Pointer maskimage;
    MaskFilter::Pointer maskfilter = MaskFilter::New();
};

GLTextureMosaicRender::GLTextureMosaicRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    // The base keeps the slot's address only; it is not read before it is built.
    : GL2dZoomRenderBase(descriptor, _plugInterfaceSlot, isMaster), _shadeModel(GL_LINEAR),
      _mask(std::make_unique<MaskParts>()), _thread(std::make_unique<CorrThread>(this))
{
    makeCurrent();
    _texturingCapability = OpenGLCapabilities::texturing();
    _maxTexSize = static_cast<unsigned>(OpenGLCapabilities::maxTextureSize());
    {
        QMutexLocker lock(_thread->mutex());
        _dropMasks();
    }
    _mask->maskfilter->SetInput(_mask->pointset);
    const QString wisdom = QStringLiteral("%1/fftw_wisdom").arg(Env::getQVar("QVLUMORA_WRITE"));
    // Loaded before the first init() of the worker, whose trial correlation builds the FFT plans
    // that saved wisdom can speed up.
    SimpleSingleton<FFTWisdom>::instance()->load(wisdom.toLocal8Bit().constData());
    _initPalette();
}

// The context has to be current while the frames go, since they hold textures. The worker goes
// before the other members because a running pass reads them through _parent.
GLTextureMosaicRender::~GLTextureMosaicRender()
{
    glcanvas::makeCurrentForCleanup(*this);
    _clearAllFrames();
    // Stops the worker; a result it posts meanwhile is discarded with this widget.
    _thread.reset();
    _mask.reset();
}

void GLTextureMosaicRender::setPluginInterface(PluginInterface* host)
{
    _plugInterfaceSlot = host;
    _callbackExecutor.setPluginInterface(host);
}

// Nothing is rebuilt yet; the next viewImage() sees the flag and runs _init().
void GLTextureMosaicRender::initForNewMovie()
{
    glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::initForNewMovie"));
    _initDone = false;
}

bool GLTextureMosaicRender::hasMask() const { return _mask && _mask->maskimage; }

const short* GLTextureMosaicRender::maskData() const
{
    return hasMask() ? _mask->maskimage->GetBufferPointer() : nullptr;
}

void GLTextureMosaicRender::_dropMasks()
{
    _mask->maskimage = nullptr;
    _thread->_setMask(nullptr);
}

// Both sides must see the same image: the worker blanks blocks with it and _updateTexture() hands
// it to the frames. The pointer must be a two-dimensional itk::Image of short, as nothing checks
// the cast. Called with the worker's mutex held.
void GLTextureMosaicRender::_setMask(const void* maskImage)
{
    _mask->maskimage = const_cast<MosaicRenderMaskImage*>(static_cast<const MosaicRenderMaskImage*>(maskImage));
    _thread->_setMask(maskImage);
}

// Without a host or with an empty frame size it returns without setting _initDone, which
// viewImage() tests afterwards.
void GLTextureMosaicRender::_init()
{
    // Waits for a running pass to end, because _pass() reads the texture size, the fibre offsets
    // and the mask. QMutex is not recursive by default, so nothing called from here may lock it
    // again.
    QMutexLocker lock(_thread->mutex());
    PluginInterface* host = _plugInterfaceSlot;
    if (!host) {
        glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::_init with NULL pluginInterface"));
        return;
    }
    _texWidth = static_cast<unsigned>(std::max(host->getImageWidth(), 0));
    _texHeight = static_cast<unsigned>(std::max(host->getImageHeight(), 0));
    glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::_init(WxH= %1 x %2) (pi: %3)")
                                   .arg(_texWidth)
                                   .arg(_texHeight)
                                   .arg(reinterpret_cast<quintptr>(host)));
    if (_texWidth == 0 || _texHeight == 0)
        return;
    makeCurrent();
    _clearAllFrames();
    _viewportImageSize(_texWidth, _texHeight);
    _prepareViewport();
    setZoomFactor(3.0f, width() / 2, height() / 2);
    _dropMasks();
    if (_useMask != 0)
        _computeMask();
    _fiberoffsets.clear();
    const std::vector<unsigned> raster = host->getRasterFiberIndexes();
    const std::uint64_t pixels = static_cast<std::uint64_t>(_texWidth) * _texHeight;
    // The list holds x, y pairs, and a leftover single value is skipped. With 512 columns the pair
    // 10, 3 gives 512 * 3 + 10 = 1546. The 64-bit product cannot wrap to a small index that would
    // pass the test.
    for (size_t i = 0; i + 1 < raster.size(); i += 2) {
        const std::uint64_t index = static_cast<std::uint64_t>(_texWidth) * raster[i + 1] + raster[i];
        // A centre outside the frame would be read past its end.
        if (index < pixels)
            _fiberoffsets.push_back(static_cast<unsigned>(index));
    }
    // Comes after the offsets and the mask are in place. It raises the generation, so results
    // still on their way from the earlier set-up are dropped in customEvent().
    _thread->init(static_cast<int>(_texWidth), static_cast<int>(_texHeight));
    _initDone = true;
}

// Rebuilds the mask for the current frame size with the worker's mutex held by the caller. When
// the fibres yield no mask, _useMask returns to 0, so the menu shows the real state and the next
// _init() does not try again.
void GLTextureMosaicRender::_computeMask()
{
    glTextureMosaicRenderTrace(QStringLiteral("creating _maskimage"));
    // A fresh container, or centres of an earlier and longer list would stay in the set.
    _mask->pointset->SetPoints(PointSetType::PointsContainer::New());
    const std::vector<unsigned> raster =
        _plugInterfaceSlot ? _plugInterfaceSlot->getRasterFiberIndexes() : std::vector<unsigned>();
    if (raster.size() < 2) {
        glTextureMosaicRenderTrace(QStringLiteral("Cannot compute a mask without fibers"));
        _useMask = 0;
        _dropMasks();
    } else {
        PointSetType::PointsContainer* points = _mask->pointset->GetPoints();
        for (size_t i = 0; i + 1 < raster.size(); i += 2) {
            PointSetType::PointType p;
            p[0] = static_cast<float>(raster[i]);
            p[1] = static_cast<float>(raster[i + 1]);
            points->InsertElement(i / 2, p);
        }
        MaskFilter* filter = _mask->maskfilter;
        MosaicRenderMaskImage::SpacingType spacing;
        spacing.Fill(1.0);
        MosaicRenderMaskImage::PointType origin;
        origin.Fill(0.0);
        MosaicRenderMaskImage::SizeType size;
        size[0] = _texWidth;
        size[1] = _texHeight;
        filter->SetSpacing(spacing);
        filter->SetOrigin(origin);
        filter->SetSize(size);
        if (_useMask == 1)
            filter->SetErosionRadius(2.5);
        else if (_useMask == 2)
            filter->SetErosionRadius(15.0);
        else
            QV_THROW(RecoverableException, glTextureMosaicRenderLogger(), SOFTWARE, errorCode,
                     QStringLiteral("Unknown _maskfilter option"), QString());
        // Marks the filter as changed, so the update below runs it again even with the same size
        // and radius.
        filter->Modified();
        try {
            filter->UpdateLargestPossibleRegion();
            MosaicRenderMaskImage::Pointer image = filter->GetOutput(0);
            // Cuts the image loose from the filter, which makes a new output for its next run. The
            // image shared with the worker therefore stays unchanged.
            image->DisconnectPipeline();
            _setMask(image.GetPointer());
        } catch (const itk::ExceptionObject& e) {
            // Centres the filter cannot use (none in the middle of the frame): no mask.
            QV_LOG_WARNING(glTextureMosaicRenderLogger(), IMPROCESS, errorCode,
                           QStringLiteral("Cannot compute a mask from the fibres, none used: %1")
                               .arg(QString::fromLocal8Bit(e.GetDescription())));
            _useMask = 0;
            _dropMasks();
        }
    }
    _thread->setFrameNumbers(CorrThread::unsetFrame, CorrThread::unsetFrame);
}

// Takes a frame of signed 16-bit samples without drawing it; the picture changes when the worker's
// result arrives. data has to last only until the call returns, as compute() copies it.
void GLTextureMosaicRender::viewImage(int width, int height, const void* data)
{
    // A frame of another size than the set-up one sets the render up again first.
    if (!_initDone || static_cast<unsigned>(width) != _texWidth || static_cast<unsigned>(height) != _texHeight)
        _init();
    if (!_initDone)
        return; // no host yet: nothing to number the frame with
    // _init() takes the size from the host, not from the frame, so the two can still differ here.
    // compute() copies as many samples as the set-up size has and would read past a smaller frame.
    if (width <= 0 || height <= 0 || static_cast<unsigned>(width) != _texWidth ||
        static_cast<unsigned>(height) != _texHeight) {
        QV_LOG_WARNING(glTextureMosaicRenderLogger(), SOFTWARE, errorCode,
                       QStringLiteral("Frame of %1 x %2 pixels skipped: the movie's frames are %3 x %4")
                           .arg(width)
                           .arg(height)
                           .arg(_texWidth)
                           .arg(_texHeight));
        return;
    }
    if (_imageType != GLIV_2D_PAL16) {
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::viewImage");
        return;
    }
    int frameNumber = 0;
    _plugInterfaceSlot->getCurrentFrame(frameNumber);
    glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::viewImage nb %1").arg(frameNumber));
    _thread->compute(static_cast<unsigned>(frameNumber), static_cast<const short*>(data));
}

// A frame already on show is repainted, not offered again, or it would enter the mosaic twice. An
// empty list sends it through viewImage(), which is how a cleared mosaic starts again.
void GLTextureMosaicRender::refreshImage(int width, int height, const void* data)
{
    if (!_initDone || _frameList.empty() || static_cast<unsigned>(width) != _texWidth ||
        static_cast<unsigned>(height) != _texHeight) {
        viewImage(width, height, data);
        return;
    }
    update();
}

void GLTextureMosaicRender::customEvent(QEvent* event)
{
    if (event->type() != ComputationEvent::eventType)
        return;
    glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::customEvent"));
    const ComputationEvent& e = *static_cast<const ComputationEvent*>(event);
    // The generation catches a new set-up with the same size, which the size test alone would let
    // through. Even a dropped result has to call setReady(), or compute() would skip all later
    // frames.
    if (e._generation != _thread->generation() || e._width != _texWidth || e._height != _texHeight) {
        // From an earlier set-up: its pixels may have been resized away.
        _thread->setReady();
        return;
    }
    _placeResult(e);
}

void GLTextureMosaicRender::_placeResult(const ComputationEvent& e)
{
    makeCurrent();
    // displayConfig() may have lowered the limit without trimming. With 120 frames and a limit of
    // 50, 70 go here, and the oldest of the remaining 50 is reused below.
    while (_frameList.size() > _bufferNbFrames) {
        _frameList.pop_back();
        _offsetsList.pop_back();
    }
    FramePtr frame;
    if (!_frameList.empty() && _frameList.size() == _bufferNbFrames) {
        frame = _frameList.back();
        _frameList.pop_back();
        _offsetsList.pop_back();
    } else {
        frame = std::make_shared<ManagedTiledTexFrame>(_texturingCapability, _maxTexSize);
    }
    if (_imageType == GLIV_2D_PAL16)
        frame->initDataFrom(e._dataPtr, GLIV_2D_PAL16, static_cast<int>(e._width), static_cast<int>(e._height),
                            static_cast<int>(e._width), 1);
    else
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::customEvent");
    // From here on compute() may overwrite the worker's frame copy, so the pixels are taken from
    // the event first.
    _thread->setReady();
    _frameList.push_front(frame);

    // The menu's thresholds are 0.0, 0.3 and 0.6. The -1 and -2 of failed or skipped correlations
    // lie below all of them, so these flush even with the lowest setting.
    if (e._corcoeff >= _ccFlushThresh) {
        if (_eyeInHandMode) {
            _translateTextures(e._woffset);
            _offsetsList.push_front(Offset(0.0f, 0.0f));
        } else {
            // In the fixed view the older frames stay and the newest moves the other way: from
            // 0.20 with a shift of 0.05 it goes to 0.15, the same distance apart as in eye-in-hand
            // mode, where the older ones move.
            const Offset prev = _offsetsList.empty() ? Offset(0.0f, 0.0f) : _offsetsList.front();
            const Offset n(prev.first - e._woffset.first, prev.second - e._woffset.second);
            float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
            coordWidgetToWorld(0, height(), left, bottom);
            coordWidgetToWorld(width(), 0, right, top);
            const float ws = _worldscale;
            // A frame is drawn _imSizeX / ws wide around _imSizeX / 2 plus its offset. The limits
            // hold its centre 0.6 widths from the view's edges, which leaves a margin of a tenth.
            // With _imSizeX 1, ws 2 and left 0, lowX is 0.3 - 0.5 = -0.2 and the frame starts at
            // 0.05.
            float lowX = left + 0.6f * _imSizeX / ws - _imSizeX / 2.0f;
            float highX = right - 0.6f * _imSizeX / ws - _imSizeX / 2.0f;
            // A view narrower than 1.2 frame widths has no room for both margins; then the centre
            // alone is kept inside it.
            if (lowX > highX) {
                lowX = left - _imSizeX / 2.0f;
                highX = right - _imSizeX / 2.0f;
            }
            float lowY = bottom + 0.6f * _imSizeY / ws - _imSizeY / 2.0f;
            float highY = top - 0.6f * _imSizeY / ws - _imSizeY / 2.0f;
            if (lowY > highY) {
                lowY = bottom - _imSizeY / 2.0f;
                highY = top - _imSizeY / 2.0f;
            }
            Offset c = n;
            if (c.first > highX)
                c.first = highX;
            else if (c.first < lowX)
                c.first = lowX;
            if (c.second > highY)
                c.second = highY;
            else if (c.second < lowY)
                c.second = lowY;
            // The clamp's correction goes to the older frames as well, so distances between frames
            // stay true: if the newest lands at 0.5 and highX is 0.3, everything moves by -0.2.
            // The new offset is pushed afterwards because it already contains the correction.
            _translateTextures(Offset(c.first - n.first, c.second - n.second));
            _offsetsList.push_front(c);
        }
    } else {
        flush();
    }
    update();
    _callbackExecutor.execute(PCB_FRAMECHANGED);
}

void GLTextureMosaicRender::flush()
{
    _clearAllButFrontFrames();
    _offsetsList.clear();
    if (!_frameList.empty())
        _offsetsList.push_back(Offset(0.0f, 0.0f));
}

void GLTextureMosaicRender::setBufferNbFrames(unsigned n)
{
    _bufferNbFrames = std::max(n, 1u);
    makeCurrent();
    while (_frameList.size() > _bufferNbFrames) {
        _frameList.pop_back();
        _offsetsList.pop_back();
    }
}

void GLTextureMosaicRender::resetViewport() { _clearAllFrames(); }

void GLTextureMosaicRender::notifyAcquisitionStarted() { _clearAllFrames(); }

void GLTextureMosaicRender::palette(const QvPalette& palette)
{
    if (_imageType == GLIV_2D_PAL16) {
        glcanvas::makePal16Table(palette, _callbackExecutor.pluginInterface(), _plook16);
    } else {
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::palette");
    }
    // Without _paletteAllTextures the older frames keep the colours they were last given.
    if (_paletteAllTextures)
        _updateAllTextures();
    else if (!_frameList.empty())
        _updateTexture(*_frameList.front());
    update();
}

QvPalette* GLTextureMosaicRender::palette()
{
    _defaultPalette.initDefault();
    return &_defaultPalette;
}

void GLTextureMosaicRender::enableDisplay(bool on)
{
    _displayEnabled = on;
    if (on) {
        // While the display was off _updateTexture() coloured frames and marked them updated
        // without uploading them, so all are done again.
        _updateAllTextures();
        update();
    }
}

const short* GLTextureMosaicRender::_maskPixels(const ManagedTiledTexFrame& frame) const
{
    if (!hasMask())
        return nullptr;
    // A mask of another size than the frame would be read out of bounds.
    if (_mask->maskimage->GetBufferedRegion().GetNumberOfPixels() * 2 != frame.frameData().size())
        return nullptr;
    return _mask->maskimage->GetBufferPointer();
}

// Works in two steps: the 16-bit samples go through the colour table, with the mask, into the
// frame's texels, and these go to OpenGL if the display is on.
void GLTextureMosaicRender::_updateTexture(ManagedTiledTexFrame& frame)
{
    if (frame.empty())
        return;
    if (frame.type() != GLIV_2D_PAL16) {
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::_updateTexture",
                                  QStringLiteral("GLTEXTUREMOSAICINRENDER_ERROR"));
        // Marked as updated although nothing was done, or paintGL() would come back to it and warn
        // at each paint.
        frame.setUpdated(true);
        return;
    }
    // The table has 4 bytes for each of the 65536 sample values; until it is built no colours can
    // be looked up.
    if (_plook16.size() == 65536 * 4)
        frame.updatePal16(reinterpret_cast<const unsigned int*>(_plook16.data()), _maskPixels(frame));
    if (_displayEnabled) {
        makeCurrent();
        frame.uploadTexture(_shadeModel);
    }
    frame.setUpdated(true);
}

void GLTextureMosaicRender::_updateAllTextures()
{
    if (_imageType != GLIV_2D_PAL16)
        return;
    for (const FramePtr& frame : _frameList)
        _updateTexture(*frame);
}

void GLTextureMosaicRender::_clearAllFrames()
{
    makeCurrent();
    _frameList.clear();
    _offsetsList.clear();
}

// Leaves _offsetsList as it is; flush() rebuilds it right after the call.
void GLTextureMosaicRender::_clearAllButFrontFrames()
{
    makeCurrent();
    while (_frameList.size() > 1)
        _frameList.pop_back();
}

void GLTextureMosaicRender::_translateTextures(Offset d)
{
    for (Offset& o : _offsetsList) {
        o.first += d.first;
        o.second += d.second;
    }
}

// Shrinks the image by ws around its centre and then moves it. With _imSizeX 1 and no offset, ws 2
// gives 0.25 to 0.75 and ws 1 gives 0 to 1.
void GLTextureMosaicRender::_frameRect(Offset offset, float& x0, float& y0, float& x1, float& y1) const
{
    const float ws = _worldscale;
    const float f0 = (ws - 1.0f) / (2.0f * ws);
    const float f1 = (ws + 1.0f) / (2.0f * ws);
    x0 = f0 * _imSizeX + offset.first;
    y0 = f0 * _imSizeY + offset.second;
    x1 = f1 * _imSizeX + offset.first;
    y1 = f1 * _imSizeY + offset.second;
}

void GLTextureMosaicRender::_drawImageQuad(const ManagedTiledTexFrame& frame, Offset offset)
{
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    _frameRect(offset, x0, y0, x1, y1);
    const bool blend = hasMask();
    if (blend) {
        // Masked-out texels (alpha 0) show the older frames.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Without the depth test the drawing order decides which frame covers which.
    glDisable(GL_DEPTH_TEST);
    frame.drawTextureQuad(x0, y0, x1 - x0, y1 - y0, 1.0f);
    if (blend)
        glDisable(GL_BLEND);
}

void GLTextureMosaicRender::_drawCenterRect(Offset offset)
{
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    _frameRect(offset, x0, y0, x1, y1);
    GLfloat previousWidth = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &previousWidth);
    glLineWidth(2.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_BLEND);
    glLineWidth(previousWidth);
}

void GLTextureMosaicRender::_clearViewport()
{
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLTextureMosaicRender::_initPalette()
{
    QvPalette p;
    p.initDefault();
    palette(p);
}

void GLTextureMosaicRender::paintGL()
{
    _callbackExecutor.execute(PCB_BEFOREREDRAW);
    if (_displayEnabled) {
        _clearViewport();
        if (_frameList.empty() || _frameList.front()->empty())
            return;
        _prepareViewport();
        // Not only the newest: frames placed between two paints were never refreshed.
        for (const FramePtr& frame : _frameList)
            if (!frame->updated())
                _updateTexture(*frame);
        makeCurrent();
        // From oldest to newest, so newer frames cover older ones. The offset iterator has no end
        // test of its own and relies on the two lists having the same length.
        auto offset = _offsetsList.rbegin();
        for (auto frame = _frameList.rbegin(); frame != _frameList.rend(); ++frame, ++offset)
            _drawImageQuad(**frame, *offset);
        _drawCenterRect(_offsetsList.front());
    }
    _callbackExecutor.execute(PCB_REDRAW);
    _callbackExecutor.execute(PCB_FINALIZEREDRAW);
    glFlush();
}

void GLTextureMosaicRender::resizeWidget(float ratio, int width, int height)
{
    makeCurrent();
    GL2dZoomRenderBase::resizeWidget(ratio, width, height);
}

void GLTextureMosaicRender::resizeGL(int width, int height)
{
    makeCurrent();
    glViewport(0, 0, width, height);
}

void GLTextureMosaicRender::initializeGL()
{
    glTextureMosaicRenderTrace(QStringLiteral("GLTextureMosaicRender::initializeGL"));
    _updateAllTextures();
}

float GLTextureMosaicRender::imageWorldMouseX() { return _mouseWorldX(); }

float GLTextureMosaicRender::imageWorldMouseY() { return _mouseWorldY(); }

int GLTextureMosaicRender::imagePixMouseX() { return _mousePixelX(_texWidth); }

int GLTextureMosaicRender::imagePixMouseY() { return _mousePixelY(_texHeight); }

void GLTextureMosaicRender::coordWidgetToWorld(int x, int y, float& wx, float& wy) { _widgetToWorld(x, y, wx, wy); }

void GLTextureMosaicRender::coordWorldToWidget(float wx, float wy, int& x, int& y) { _worldToWidget(wx, wy, x, y); }

void GLTextureMosaicRender::coordWorldToImage(float wx, float wy, float& ix, float& iy) const
{
    _worldToImage(_texWidth, _texHeight, wx, wy, ix, iy);
}

void GLTextureMosaicRender::coordImageToWorld(float ix, float iy, float& wx, float& wy) const
{
    _imageToWorld(_texWidth, _texHeight, ix, iy, wx, wy);
}

void GLTextureMosaicRender::setScale(float scale) { _setScaleMapped(scale); }

void GLTextureMosaicRender::setImageSmooth(bool smooth)
{
    _shadeModel = smooth ? GL_LINEAR : GL_NEAREST;
    // The filter mode is passed along with each upload, so all textures are uploaded again.
    _updateAllTextures();
    update();
}

float GLTextureMosaicRender::imagePixValue(unsigned int x, unsigned int y)
{
    if (_frameList.empty())
        return 0.0f;
    const ManagedTiledTexFrame& frame = *_frameList.front();
    if (frame.empty() || x >= _texWidth || y >= _texHeight)
        return 0.0f;
    if (frame.type() != GLIV_2D_PAL16) {
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::palette");
        return 0.0f;
    }
    const size_t index = static_cast<size_t>(y) * _texWidth + x;
    if (index * 2 + 1 >= frame.frameData().size())
        return 0.0f;
    const std::int16_t v = reinterpret_cast<const std::int16_t*>(frame.frameData().data())[index];
    return static_cast<float>(v / 65535.0);
}

unsigned char GLTextureMosaicRender::imagePixCharValue(unsigned int, unsigned int)
{
    glTextureMosaicRenderWarn("METHOD GLTextureMosaicRender::imagePixCharValue DOES NOT WORK");
    return 0;
}

float GLTextureMosaicRender::worldPointValue(float, float)
{
    glTextureMosaicRenderWarn("METHOD GLTextureMosaicRender::worldPointValue DOES NOT WORK");
    return 0.0f;
}

unsigned char GLTextureMosaicRender::worldPointCharValue(float, float)
{
    glTextureMosaicRenderWarn("METHOD GLTextureMosaicRender::worldPointCharValue DOES NOT WORK");
    return imagePixCharValue(0, 0);
}

unsigned char* GLTextureMosaicRender::imageDataRGBA()
{
    if (_frameList.empty() || _frameList.front()->empty())
        return nullptr;
    ManagedTiledTexFrame& frame = *_frameList.front();
    // A frame placed since the last paint may still lack its colours. The pointer returned leads
    // into the frame, which is refilled once it is the oldest in a full buffer.
    if (!frame.updated())
        _updateTexture(frame);
    return reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(frame.frameTex().data()));
}

// Returns the number of bytes, two for each 16-bit pixel, or 0 with the outputs left alone when
// there is no frame. data points into the newest frame and is not a copy.
unsigned int GLTextureMosaicRender::imageRawData(const void*& data, QVImagePixelType& pixelType, int& width,
                                                 int& height)
{
    if (_frameList.empty() || _frameList.front()->empty())
        return 0;
    const ManagedTiledTexFrame& frame = *_frameList.front();
    if (frame.type() == GLIV_2D_PAL16)
        pixelType = QV_SHORT;
    else
        glTextureMosaicRenderWarn("Data type not handled in GLTextureMosaicRender::palette");
    width = static_cast<int>(_texWidth);
    height = static_cast<int>(_texHeight);
    data = frame.frameData().data();
    return static_cast<unsigned int>(frame.frameData().size());
}

void GLTextureMosaicRender::displayConfig(int x, int y)
{
    PluginInterface* host = _plugInterfaceSlot;
    const bool expert = host && host->expertPrivilegesEnabled();
    // The colour, flush and buffer choices that the menu offers to experts alone go back to normal
    // values, since a user without these rights could not change them. Frames above the new limit
    // are removed when the next result is placed.
    if (host && !expert) {
        _paletteAllTextures = false;
        _ccFlushThresh = 0.3;
        if (_bufferNbFrames == 200)
            _bufferNbFrames = 50;
    }
    QMenu menu(this);
    auto checkable = [&menu](const char* text, bool checked) {
        QAction* a = menu.addAction(QString::fromLatin1(text));
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };
    QAction* flushNow = nullptr;
    if (expert) {
        flushNow = menu.addAction(QStringLiteral("Flush the frame buffer now"));
        menu.addSeparator();
    }
    const unsigned buffer = _bufferNbFrames;
    const bool unexpectedBuffer = buffer != 10 && buffer != 50 && buffer != 100 && buffer != 200;
    if (unexpectedBuffer)
        QV_LOG_INFO(glTextureMosaicRenderLogger(), SOFTWARE, QString(),
                    QStringLiteral("_bufferNbFrames was set to an unexpected value!"));
    QAction* buffer10 = checkable("Buffer up to 10 frames", buffer == 10);
    QAction* buffer50 = checkable("Buffer up to 50 frames", buffer == 50 || unexpectedBuffer);
    QAction* buffer100 = checkable("Buffer up to 100 frames", buffer == 100);
    QAction* buffer200 = nullptr;
    if (expert) {
        buffer200 = checkable("Buffer up to 200 frames", buffer == 200);
        menu.addSeparator();
    }
    QAction* eyeInHand = checkable("Use eye-in-hand visualization", _eyeInHandMode);
    menu.addSeparator();
    QAction* allTextures = nullptr;
    QAction* noFlush = nullptr;
    QAction* flush03 = nullptr;
    QAction* flush06 = nullptr;
    QAction* noMask = nullptr;
    QAction* mask = nullptr;
    QAction* hugeMask = nullptr;
    if (expert) {
        allTextures = checkable("Apply LUT to all buffered frames", _paletteAllTextures);
        menu.addSeparator();
        // The stored threshold is sorted into ranges split halfway between the choices 0.0, 0.3
        // and 0.6, so no exact floating-point comparison is needed.
        noFlush = checkable("Don't flush if low correlation", _ccFlushThresh < 0.15);
        flush03 = checkable("Flush if correlation<0.3", _ccFlushThresh >= 0.15 && _ccFlushThresh < 0.45);
        flush06 = checkable("Flush if correlation<0.6", _ccFlushThresh >= 0.45);
        menu.addSeparator();
        const bool unexpectedMask = _useMask > 2;
        if (unexpectedMask)
            QV_LOG_INFO(glTextureMosaicRenderLogger(), SOFTWARE, QString(),
                        QStringLiteral("_useMask was set to an unexpected value!"));
        noMask = checkable("Don't use a mask (for small FOV movies)", _useMask == 0);
        mask = checkable("Use a mask (for wide FOV movies)", _useMask == 1 || unexpectedMask);
        hugeMask = checkable("Use a huge mask (for movies with odd borders)", _useMask == 2);
    }
    // exec() runs its own event loop, so results can be placed while the menu is open; the offsets
    // must be read after it.
    QAction* chosen = menu.exec(mapToGlobal(QPoint(x, y)));
    // Dismissing the menu gives null. This test must come before the comparisons below, because
    // entries that were not offered are null too and flushNow would match.
    if (!chosen)
        return;
    const unsigned maskBefore = _useMask;
    if (chosen == flushNow) {
        flush();
    } else if (chosen == buffer10) {
        setBufferNbFrames(10);
    } else if (chosen == buffer50) {
        setBufferNbFrames(50);
    } else if (chosen == buffer100) {
        setBufferNbFrames(100);
    } else if (chosen == buffer200) {
        setBufferNbFrames(200);
    } else if (chosen == eyeInHand) {
        if (!_offsetsList.empty()) {
            // Puts the newest frame at the origin, a position both modes can start from. With the
            // newest at 0.3 and an older one at 0.2 they go to 0 and -0.1.
            const Offset newest = _offsetsList.front();
            _translateTextures(Offset(-newest.first, -newest.second));
        }
        _eyeInHandMode = !_eyeInHandMode;
    } else if (chosen == allTextures) {
        // Takes effect with the next palette that is set.
        _paletteAllTextures = !_paletteAllTextures;
    } else if (chosen == noFlush) {
        _ccFlushThresh = 0.0;
    } else if (chosen == flush03) {
        _ccFlushThresh = 0.3;
    } else if (chosen == flush06) {
        _ccFlushThresh = 0.6;
    } else if (chosen == noMask) {
        _useMask = 0;
    } else if (chosen == mask) {
        _useMask = 1;
    } else if (chosen == hugeMask) {
        _useMask = 2;
    }
    if (_useMask != maskBefore) {
        {
            // The lock ends before the host is asked for the frame again, because that may lead
            // back to compute(), which takes the same mutex.
            QMutexLocker lock(_thread->mutex());
            // Before the first set-up there is no frame size to build a mask for; _init() does it
            // later, as _useMask is kept.
            if (_useMask != 0 && _initDone) {
                _computeMask();
            } else {
                glTextureMosaicRenderTrace(QStringLiteral("delete _maskimage"));
                _dropMasks();
                _thread->setFrameNumbers(CorrThread::unsetFrame, CorrThread::unsetFrame);
            }
        }
        _clearAllFrames();
        if (host)
            host->refreshFrame();
    }
    update();
}

} // namespace qv
