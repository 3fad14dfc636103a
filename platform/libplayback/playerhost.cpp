/*
 * Gives plug-ins their view of a movie player: calls are passed on to the player, its viewer or
 * its PlaybackSource, with coordinates, types and failures turned into what the plug-in interface
 * returns. Events travel the other way through executeCallbacks, which hands them to the
 * subscribed plug-ins. A redraw also collects the text lines that plug-ins write and draws them
 * last, over the image and the overlays. Attribute changes are made by rewriting the movie's whole
 * attribute set in its file.
 */
#include <libplayback/playerhost.h>

#include <libaddonapi/statprovider.h>
#include <libglcanvas/glimageviewer.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/movieplayer.h>
#include <libplayback/playbacksource.h>
#include <libplayback/wstatpanel.h>
#include <libsettings/uservar.h>
#include <libuseraccess/useraccess.h>

#include <GL/gl.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* playerHostLogger() { return Logger::logger("playback.playerhost"); }

// On-screen rows: white text on dark boxes from the top left corner of the image, so that
// they read over bright tissue and the overlays' white marks.
constexpr int kOsdMargin = 8;
constexpr int kOsdPadding = 3;
constexpr float kOsdBackdropAlpha = 0.7f;

// A line cut at spaces into rows no wider than `room` pixels. A line with a word wider than
// that stays whole: in so small a view the rows would only hide the image.
QStringList osdWrapped(const QString& line, const QFontMetrics& metrics, int room)
{
    // With room for ten characters of equal width, "alpha beta gamma" can be cut after 5 or 10
    // characters; the later cut wins, giving the rows "alpha beta" and "gamma".
    QStringList rows;
    QString rest = line;
    while (metrics.horizontalAdvance(rest) > room) {
        int cut = -1;
        // The search starts at 1, so a cut is at least 1 and each pass shortens the rest; a cut at
        // 0 would loop without end.
        for (int i = rest.indexOf(QLatin1Char(' '), 1); i > 0; i = rest.indexOf(QLatin1Char(' '), i + 1)) {
            if (metrics.horizontalAdvance(rest.left(i)) > room)
                break;
            cut = i;
        }
        // The whole line is returned, not the rows gathered so far, so a word too wide found late
        // in the line also undoes the earlier cuts.
        if (cut < 0)
            return {line};
        // Spaces on both sides of the cut are dropped, so that a row neither ends with them nor
        // starts the next one indented.
        int end = cut;
        while (end > 0 && rest.at(end - 1).isSpace())
            --end;
        rows << rest.left(end);
        while (cut < rest.size() && rest.at(cut).isSpace())
            ++cut;
        rest = rest.mid(cut);
    }
    rows << rest;
    return rows;
}

// Fibres as the viewer shows them: every fibre inside the frame.
constexpr ImageReader::FiberFilteringMode kFibreMode = ImageReader::ImageSizeFiberFiltering;

} // namespace

PlayerHost::PlayerHost(MoviePlayer& player) : _player(player), _roiManager(this), _plugins(*this) {}

PlayerHost::~PlayerHost()
{
    // Plug-ins may call the host while they go.
    _plugins.clear();
    // Cleared after the plug-ins, which can still reach it through getRoiManager while they go.
    _roiManager.clear();
}

bool PlayerHost::isStatProviderReady(const QString& label) const
{
    // Looked up with find, so that asking about an unknown label answers false without adding an
    // entry.
    const auto it = _statReady.find(label);
    return it != _statReady.end() && it->second;
}

std::vector<StatProvider*> PlayerHost::readyStatProviders() const
{
    std::vector<StatProvider*> ready;
    for (StatProvider* p : _statProviders)
        if (isStatProviderReady(p->statLabel()))
            ready.push_back(p);
    return ready;
}

QWidget* PlayerHost::playerWidget() { return &_player; }

bool PlayerHost::isPlaying() { return _player.isPlaying(); }

const QvPalette& PlayerHost::currentPalette() const { return _player.palette(); }

QvPalette PlayerHost::defaultPalette() const { return _player.source().palette(); }

void PlayerHost::setPalette(const QvPalette& palette)
{
    _player.setPalette(palette);
    // Run after the player has taken the palette, so that hooks calling currentPalette see the new
    // one.
    executeCallbacks(PCB_PALMODIFIED);
}

std::vector<unsigned> PlayerHost::getRasterFiberIndexes()
{
    std::vector<unsigned> out;
    _player.source().reader().getRasterFiberIndexes(out, kFibreMode);
    return out;
}

std::vector<float> PlayerHost::getWorldFiberCenters()
{
    std::vector<float> raster;
    // The list is flat, x then y for each fibre, and the result has the same layout. The loop
    // bound i + 1 keeps an odd last value from being read as half a pair.
    _player.source().reader().getRasterFiberContinuousIndexes(raster, kFibreMode);
    std::vector<float> out(raster.size());
    for (std::size_t i = 0; i + 1 < raster.size(); i += 2)
        _player.viewer().coordImageToWorld(raster[i], raster[i + 1], out[i], out[i + 1]);
    return out;
}

std::vector<float> PlayerHost::getFiberCenters()
{
    std::vector<float> out;
    _player.source().reader().getRasterFiberContinuousIndexes(out, kFibreMode);
    // Centres become fractions of the frame: in a 200 x 100 movie, pixel position (50, 50) gives
    // (0.25, 0.5).
    const float w = float(std::max(1, _player.source().width()));
    const float h = float(std::max(1, _player.source().height()));
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        out[i] /= w;
        out[i + 1] /= h;
    }
    return out;
}

std::vector<unsigned> PlayerHost::getRoiRasterFiberIndexes()
{
    std::vector<unsigned> out;
    if (!_roiManager.isRoiDefined())
        return out;
    // Centres and indexes are both taken with kFibreMode, so that they describe the same set of
    // fibres; the ROI test is made on world positions while the pixel indexes are what is
    // returned.
    for (const auto& p : _roiManager.filterRasterFibers(getWorldFiberCenters(), getRasterFiberIndexes())) {
        out.push_back(unsigned(p.first));
        out.push_back(unsigned(p.second));
    }
    return out;
}

std::vector<unsigned> PlayerHost::getBundleBboxCoords()
{
    std::vector<float> box;
    std::vector<unsigned> out;
    // The result is either empty or exactly four values. Negative coordinates become 0 before the
    // conversion, since a negative float has no defined value as unsigned; fractions are cut off,
    // 12.7 giving 12.
    if (_player.source().reader().getBundleBoundingBox(box) && box.size() >= 4)
        for (std::size_t i = 0; i < 4; ++i)
            out.push_back(unsigned(std::max(0.0f, box[i])));
    return out;
}

bool PlayerHost::isImageLoaded() { return true; }

bool PlayerHost::isMosaicingEnabled() { return true; }

bool PlayerHost::getFieldOfView(float& width, float& height) { return _player.source().fieldOfView(width, height); }

int PlayerHost::getBlackLevel()
{
    int black = 0;
    // A movie without the attribute has black level 0; the test of the result keeps a value from a
    // failed lookup out of it.
    return _player.source().reader().attribute(QStringLiteral("black"), black) ? black : 0;
}

std::uint16_t PlayerHost::getMaskLevel()
{
    // The level's 16-bit pattern: renders read it back as a signed level.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(_player.source().maskLevel()));
}

int PlayerHost::getImageWidth() { return _player.source().width(); }

int PlayerHost::getImageHeight() { return _player.source().height(); }

float PlayerHost::getWorldImageWidth() { return _player.viewer().imageWorldWidth(); }

float PlayerHost::getWorldImageHeight() { return _player.viewer().imageWorldHeight(); }

int PlayerHost::getViewerWidth() { return _player.viewer().imageWidgetWidth(); }

int PlayerHost::getViewerHeight() { return _player.viewer().imageWidgetHeight(); }

void PlayerHost::prepareViewerResize()
{
    // Only the zoom: resetting the whole view would empty the frames averaged on screen,
    // leaving the current frame alone while the accumulation stays on. A render that can
    // reset its view only whole is given the frame on screen again.
    _player.viewer().resetZoom();
    refreshFrame();
}

void PlayerHost::resizeViewer(float scale) { _player.resizeViewer(scale); }

void PlayerHost::viewerToWorld(int x, int y, float* wx, float* wy)
{
    // Converted into locals first, since the caller may pass null for a coordinate it does not
    // need.
    float a = 0.0f, b = 0.0f;
    _player.viewer().coordWidgetToWorld(x, y, a, b);
    if (wx)
        *wx = a;
    if (wy)
        *wy = b;
}

void PlayerHost::rasterToWorld(float x, float y, float* wx, float* wy)
{
    float a = 0.0f, b = 0.0f;
    _player.viewer().coordImageToWorld(x, y, a, b);
    if (wx)
        *wx = a;
    if (wy)
        *wy = b;
}

void PlayerHost::worldToImage(float wx, float wy, float& ix, float& iy)
{
    _player.viewer().coordWorldToImage(wx, wy, ix, iy);
}

bool PlayerHost::getZoom(float& zoom, int& panX, int& panY)
{
    _player.viewer().getZoomFactor(zoom, panX, panY);
    return true;
}

// Reads from the frame the source keeps, so asking for many pixels of the frame on screen costs
// one read. Outside the image, for colour movies and when the frame cannot be read, the value is
// 0, which a caller cannot tell from a black pixel.
float PlayerHost::getNormalizedPixelValue(unsigned x, unsigned y)
{
    PlaybackSource& s = _player.source();
    if (x >= unsigned(s.width()) || y >= unsigned(s.height()))
        return 0.0f;
    try {
        const void* data = s.frame(_player.currentFrame());
        const std::size_t i = std::size_t(y) * std::size_t(s.width()) + x;
        switch (s.imageType()) {
        case GLIV_2D_PAL16:
            // Negative levels count as 0, and the top signed level 32767 gives about 0.5, not 1.
            return float(std::max<std::int16_t>(0, static_cast<const std::int16_t*>(data)[i])) / 65535.0f;
        case GLIV_2D_PAL8: return float(static_cast<const std::uint8_t*>(data)[i]) / 65535.0f;
        default: return 0.0f;
        }
    } catch (const std::exception&) {
        return 0.0f;
    }
}

QImage PlayerHost::grabViewerImage(GrabViewerType type)
{
    return _player.viewer().takeSnapshot(type, GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
}

float PlayerHost::getImageMouseX() { return _player.viewer().imageWorldMouseX(); }
float PlayerHost::getImageMouseY() { return _player.viewer().imageWorldMouseY(); }
int PlayerHost::getMousePixelX() { return _player.viewer().imagePixMouseX(); }
int PlayerHost::getMousePixelY() { return _player.viewer().imagePixMouseY(); }
int PlayerHost::getMouseViewerX() { return _player.viewer().imageWidgetMouseX(); }
int PlayerHost::getMouseViewerY() { return _player.viewer().imageWidgetMouseY(); }

bool PlayerHost::getRoiBBox(float& x0, float& y0, float& x1, float& y1)
{
    return _roiManager.boundingBox(x0, y0, x1, y1);
}

QString PlayerHost::movieFileName(bool shortForm)
{
    const QString& path = _player.source().path();
    return shortForm ? QFileInfo(path).fileName() : path;
}

void PlayerHost::setFrameAccumulation(int n)
{
    // The viewer averages the current frame with that many earlier ones.
    _player.viewer().setAccuNbFrames(n > 1 ? unsigned(n - 1) : 0u);
    _player.viewer().update();
}

bool PlayerHost::getCurrentFrame(int& index)
{
    index = static_cast<int>(_player.currentFrame());
    return true;
}

bool PlayerHost::getNbFrames(unsigned& count)
{
    count = _player.source().nbFrames();
    return true;
}

void PlayerHost::setCurrentFrame(int index)
{
    // Negative indexes are dropped here, because the cast to unsigned would make them huge frame
    // numbers.
    if (index >= 0)
        _player.showFrame(static_cast<unsigned>(index));
}

void PlayerHost::stopPlaying() { _player.pause(); }

// Showing the same frame again makes the player hand it to the viewer once more.
void PlayerHost::refreshFrame() { _player.showFrame(_player.currentFrame()); }

bool PlayerHost::openMovieFile(const QString& path)
{
    return MoviePlayer::open(path, _player.parentWidget()) != nullptr;
}

bool PlayerHost::getRawImage(void*& data, QVImagePixelType& type, int& width, int& height)
{
    const void* d = nullptr;
    int samples = 0;
    if (!getRawFrame(int(_player.currentFrame()), d, samples))
        return false;
    // The interface wants a pointer that is not const, but the data must not be written: it is the
    // buffer the source keeps and hands out again. It holds until another frame is asked.
    data = const_cast<void*>(d);
    // The type describes the samples handed out, not those in the file: unsigned 16-bit and
    // per-fibre movies are both reported as QV_SHORT.
    switch (_player.source().imageType()) {
    case GLIV_2D_PAL8: type = QV_UCHAR; break;
    case GLIV_2D_RGB: type = QV_RGB; break;
    default: type = QV_SHORT; break;
    }
    width = _player.source().width();
    height = _player.source().height();
    return true;
}

int PlayerHost::getFrameDataWidth()
{
    // Counted in samples, not pixels or bytes: a colour movie 200 pixels wide has rows of 600
    // samples, a 16-bit one rows of 200.
    return _player.source().width() * (_player.source().imageType() == GLIV_2D_RGB ? 3 : 1);
}

bool PlayerHost::getRawFrame(int index, const void*& data, int& widthInSamples)
{
    // The sign is tested before the cast; an index out of range is refused without a read.
    if (index < 0 || unsigned(index) >= _player.source().nbFrames())
        return false;
    try {
        data = _player.source().frame(unsigned(index));
    } catch (const std::exception&) {
        // Plug-ins get false where the source raises, so a frame that cannot be read does not send
        // an exception through them.
        return false;
    }
    widthInSamples = getFrameDataWidth();
    return data != nullptr;
}

int PlayerHost::getTimeZoneOffset(bool* known, bool* shown)
{
    bool k = false, trustable = false;
    const int offset = _player.source().reader().utcOffsetSeconds(k, trustable);
    if (known)
        *known = k;
    if (shown)
        *shown = k && trustable;
    // An offset that is known but not trustable is still returned, with only `shown` false. Since
    // 0 is both a real offset and the answer when none is known, callers need `known` to tell them
    // apart.
    return k ? offset : 0;
}

bool PlayerHost::getFrameTime(timeval* time)
{
    // False for a null pointer as well as for a frame without a time.
    return time && _player.source().frameTime(_player.currentFrame(), *time);
}

bool PlayerHost::getStartTime(timeval& time) { return _player.source().frameTime(0, time); }

float PlayerHost::getReplaySpeed() { return _player.replaySpeed(); }

void PlayerHost::setReplaySpeed(float speed) { _player.setReplaySpeed(speed); }

bool PlayerHost::setPlugAttribute(const QString& key, const QString& value)
{
    // The prefix is added here and in getPlugAttribute, so plug-ins pass the bare key: "gain" is
    // stored as "plug_gain". removePlugAttribute takes the key with its prefix.
    return _rewriteAttributes(QString(), QStringLiteral("plug_") + key, value);
}

bool PlayerHost::getPlugAttribute(const QString& key, QString& value)
{
    return _player.source().reader().attribute(QStringLiteral("plug_") + key, value);
}

bool PlayerHost::removePlugAttribute(const QString& fullKey)
{
    QString old;
    // Removing a key that is not there succeeds without touching the file, which spares closing
    // and opening the movie.
    if (!_player.source().reader().attribute(fullKey, old))
        return true;
    return _rewriteAttributes(fullKey, QString(), QString());
}

// Starts from the attributes the reader holds, changes one key and writes the whole set back, so
// the other attributes are kept. An empty key means that its step is skipped. Removal comes before
// setting, so the same key given for both ends up set.
bool PlayerHost::_rewriteAttributes(const QString& removeKey, const QString& setKey, const QString& value)
{
    // Refused before anything else, so a key that cannot be stored leaves the file and the open
    // reader as they were.
    if (!setKey.isEmpty() && !AttributeChunk::isStorableKey(setKey))
        return false;
    AttributeChunk attributes = _player.source().reader().attributeChunk();
    if (!removeKey.isEmpty())
        attributes.erase(removeKey);
    if (!setKey.isEmpty())
        attributes.set(setKey, value);
    return _player.source().rewriteAttributes(attributes);
}

bool PlayerHost::getUserVar(UserVar& var)
{
    const ImageReader& reader = _player.source().reader();
    // The comment has its own accessor in the reader; other variables are looked up by attribute
    // key. Only a null string counts as no comment, so one that is present but empty is returned
    // with true.
    if (var._id == UV_COMMENT) {
        const QString comment = reader.getComment();
        if (comment.isNull())
            return false;
        var._value = comment;
        return true;
    }
    const QString key = UserVar::keyOf(var._id);
    // An empty key means that the identifier has no attribute, and var is then left as it was.
    return !key.isEmpty() && reader.attribute(key, var._value);
}

// The source drops its kept frame and opens the file again; an exception from that ends here as a
// logged warning, so callers are not told of it.
void PlayerHost::reloadUserVars()
{
    try {
        _player.source().reloadHeader();
    } catch (const std::exception& e) {
        playerHostLogger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLAYER_RELOAD"),
                                QStringLiteral("The header of %1 cannot be read again: %2")
                                    .arg(_player.source().path(), QString::fromLocal8Bit(e.what())),
                                QV_LOCATION);
    }
}

bool PlayerHost::getDistortions(float* theta0, float* theta1)
{
    const ImageReader& reader = _player.source().reader();
    float t0 = 0.0f, t1 = 0.0f;
    // Both coefficients must be present and finite, and the outputs are written only after that,
    // so a caller's defaults survive a false return.
    if (!reader.attribute(QStringLiteral("sinus_disto_t0"), t0) ||
        !reader.attribute(QStringLiteral("sinus_disto_t1"), t1) || !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    if (theta0)
        *theta0 = t0;
    if (theta1)
        *theta1 = t1;
    return true;
}

std::vector<RenderEngineDescriptor> PlayerHost::getRenderEngineList()
{
    const std::list<RenderEngineDescriptor> types = _player.viewer().getAllowedRenderTypes();
    return std::vector<RenderEngineDescriptor>(types.begin(), types.end());
}

bool PlayerHost::setRenderEngine(RenderEngineType type)
{
    // Only a type the viewer allows is passed on; for another one the current engine stays and the
    // answer is false.
    for (const RenderEngineDescriptor& d : _player.viewer().getAllowedRenderTypes())
        if (d.type == type) {
            _player.viewer().setRenderEngine(type);
            return true;
        }
    return false;
}

RenderEngineDescriptor PlayerHost::currentRenderEngine() { return _player.viewer().getCurrentRenderType(); }

void PlayerHost::renderTextAt(int x, int y, const QString& text, const QFont& font)
{
    _player.viewer().renderText(x, y, text, font);
}

void PlayerHost::renderTextAtWorld(float x, float y, float z, const QString& text, const QFont& font)
{
    _player.viewer().renderText(x, y, z, text, font);
}

void PlayerHost::osdRenderText(const QString& text)
{
    // Only redraw hooks write on the view.
    if (_collectingOsd)
        _osd << text;
}

void PlayerHost::requireRedrawImage()
{
    _player.viewer().update();
    if (_statPanel)
        _statPanel->scheduleRefresh();
}

void PlayerHost::registerCallback(PluginBase* plugin, PlugCallbackType type) { _plugins.subscribe(plugin, type); }

void PlayerHost::removeCallback(PluginBase* plugin, PlugCallbackType type) { _plugins.unsubscribe(plugin, type); }

// For a redraw the order matters: the former lines are cleared, collecting is switched on, the
// ROIs and then the plug-ins draw, collecting is switched off, and the gathered text is drawn on
// top. Other events go straight to the plug-ins.
void PlayerHost::executeCallbacks(PlugCallbackType type)
{
    // Providers recompute their values in these hooks.
    if (_statPanel)
        _statPanel->scheduleRefresh();
    if (type != PCB_REDRAW) {
        _plugins.execute(type);
        return;
    }
    // Redraws nested in a redraw hook (none expected) keep the outer list.
    if (_collectingOsd) {
        _plugins.execute(type);
        return;
    }
    _osd.clear();
    _collectingOsd = true;
    // The viewer's ROIs under the plug-ins' overlays.
    _roiManager.draw();
    _plugins.execute(type);
    _collectingOsd = false;
    _drawOsd();
}

void PlayerHost::executeCallbacks(PlugCallbackType type, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if (_statPanel)
        _statPanel->scheduleRefresh();
    // Stored before the hooks run, so that it belongs to the event they handle. The buttons are
    // not used, and no text is collected on this path.
    _keyboardModifiers = modifiers;
    _plugins.execute(type);
}

void PlayerHost::_drawOsd()
{
    _osdDrawn = _osd;
    _osdRows.clear();
    if (_osd.isEmpty())
        return;
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    GLImageViewer& viewer = _player.viewer();
    const int width = viewer.imageWidgetWidth();
    const int height = viewer.imageWidgetHeight();
    // Margin and padding count on both sides: a view 400 pixels wide leaves 400 - 2 x (8 + 3) =
    // 378 for text.
    const int room = width - 2 * (kOsdMargin + kOsdPadding);
    int top = kOsdMargin;
    for (const QString& line : _osd)
        for (const QString& row : osdWrapped(line, metrics, room)) {
            // Boxes are one font height tall and follow each other without a gap. They are worked
            // out before any drawing, so that all the backdrops go into one batch.
            _osdRows.push_back(
                {row, QRect(kOsdMargin, top, metrics.horizontalAdvance(row) + 2 * kOsdPadding, metrics.height())});
            top += metrics.height();
        }
    // The rows are already recorded at this point; only the drawing is skipped for a view without
    // area.
    if (width <= 0 || height <= 0)
        return;

    // The backdrops, in the image widget's pixels (y down).
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one widget pixel, with bottom and top swapped so that y grows downwards like the
    // QRect boxes.
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With texturing or the depth test left on, the boxes could take colours from the image
    // texture or be hidden behind what is already drawn.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, kOsdBackdropAlpha);
    glBegin(GL_QUADS);
    for (const OsdRow& row : _osdRows) {
        const QRect& b = row.box;
        glVertex2i(b.left(), b.top());
        // Uses left + width because QRect::right() is one less: a box at 8 that is 100 wide ends
        // at 108, while right() gives 107.
        glVertex2i(b.left() + b.width(), b.top());
        glVertex2i(b.left() + b.width(), b.top() + b.height());
        glVertex2i(b.left(), b.top() + b.height());
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // glPopAttrib does not restore the matrix mode with the bits saved above, so it is set back to
    // the model view by hand.
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();

    for (const OsdRow& row : _osdRows) {
        // The colour is set after glPopAttrib, which has just brought back the former one. The
        // text is placed by its baseline, one ascent below the top of the box.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        viewer.renderText(row.box.left() + kOsdPadding, row.box.top() + metrics.ascent(), row.text, font);
    }
}

void PlayerHost::excludeOtherPlugins(PluginBase* plugin) { _plugins.exclude(plugin); }

RoiManager* PlayerHost::getRoiManager() { return &_roiManager; }

PluginContext PlayerHost::getContext()
{
    // Tested first, on the kind found at opening; the other kinds are told by the reader's data
    // type, and an unknown one gives ENV_NONE.
    if (_player.source().isPerFibre())
        return ENV_VEC;
    const QString type = _player.source().reader().dataType();
    if (type == QLatin1String("raw"))
        return ENV_RAW;
    if (type == QLatin1String("imp"))
        return ENV_IMP;
    return ENV_NONE;
}

void PlayerHost::notifyFileSystemModification(const QString& path)
{
    playerHostLogger()->log(LogLevel::getInfo(), FILESYSTEM, QStringLiteral("PLUGIN_FILE_WRITTEN"),
                            QStringLiteral("A plug-in wrote %1.").arg(path), QV_LOCATION);
}

bool PlayerHost::getApplicationType(QString& type)
{
    type = QCoreApplication::applicationName();
    return !type.isEmpty();
}

bool PlayerHost::expertPrivilegesEnabled() const
{
    const User* user = UserAccess::instance()->loggedUser();
    // Either role is enough.
    return user->hasRole(ROLE_SUPPORT) || user->hasRole(ROLE_DEV);
}

void PlayerHost::addStatProvider(StatProvider* provider)
{
    // Null and a provider already in the list are ignored, so a plug-in may register twice without
    // showing its values twice.
    if (provider && std::find(_statProviders.begin(), _statProviders.end(), provider) == _statProviders.end())
        _statProviders.push_back(provider);
}

void PlayerHost::statProviderReady(const QString& label, bool ready)
{
    // Kept by label and not by provider, so readiness may be announced before addStatProvider is
    // called, and providers with the same label share it.
    _statReady[label] = ready;
    if (_statPanel)
        _statPanel->scheduleRefresh();
}

} // namespace qv
